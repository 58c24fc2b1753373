// The single-bet tester from the chosen side to its final report.
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <set>

#include "qiv_single_bet_test_v1_5/bet_reply.hpp"
#include "qiv_single_bet_test_v1_5/dangerous_status.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/sanitize_debug.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "qiv_single_bet_test_v1_5/single_bet_tester.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::Json;
using qiv::console_safe;
using qiv::platform::WebSocket;
using std::chrono::milliseconds;

// Time limits in seconds for one quote fetch and one bet fetch, the number of quote attempts, and
// the number of wager reads made after a submit.
constexpr double kQuoteSeconds = 15;
constexpr double kBetSeconds = 20;
constexpr int kQuoteAttempts = 3;
constexpr int kWagerReads = 6;
const std::string kStopped = "已停止，不会下注。";
const std::string kCancelled = "已取消，没有提交下注。";

// A record's value in text form; "" when absent or null.
std::string field(const Json& record, const char* key) { return qiv::json::member_text(record, key); }
// The value, or "-" when the record lacks the key (an empty value stays empty).
std::string or_dash(const Json& record, const char* key) {
  // A present but empty value stays empty; only a missing key becomes "-".
  return qiv::json::find_member(record, key) ? field(record, key) : "-";
}
std::string dash_if_empty(const std::string& s) { return s.empty() ? "-" : s; }
// A reply value that counts only when set: "" for absent, null, false, 0 or "".
std::string set_text(const Json& record, const char* key) {
  const Json* v = qiv::json::find_member(record, key);
  // Example: code 0 or ticket_id false both give "", so they count as no value at all.
  return qiv::json::is_empty_value(v) ? "" : qiv::text_form(*v);
}
// Any side other than "H" is shown as the away team.
std::string side_name(const std::string& side) { return side == "H" ? "主队" : "客队"; }
std::string first_chars(const std::string& s, long long n) { return qiv::text::slice(s, 0, n); }

void say(const std::string& line) { std::cout << console_safe(line) << "\n" << std::flush; }
// A raw reply, masked and cut, between its two frame lines.
void show_raw(const std::string& title, const std::string& raw, long long limit) {
  std::cout << "\n--- " << title << "---\n";
  // Masking runs before the cut, so the limit counts characters of the masked text; each line is
  // then made console-safe by say.
  for (const std::string& line : qiv::text::split(first_chars(sanitize_debug(raw), limit), "\n")) say(line);
  std::cout << "--- 结束 ---\n" << std::flush;
}

// Whole-number stake limits of a quote (cut toward zero), when it states usable ones.
struct WholeLimits {
  long long min = 0;
  long long max = 0;
};
long long cut(double v) {
  // 9.2e18 lies just below the long long maximum of about 9.22e18. Larger values clamp to that
  // maximum instead of overflowing the cast. Examples: 1e19 gives LLONG_MAX, 99.9 gives 99.
  if (v >= 9.2e18) return std::numeric_limits<long long>::max();
  return static_cast<long long>(std::trunc(v));
}
// Example: gold_gmin "10.5" and gold_gmax "2000.9" give {10, 2000}. Unusable limits give nullopt,
// exactly as quote_stake_limits does.
std::optional<WholeLimits> whole_limits(const QuoteRecord& quote) {
  const auto limits = quote_stake_limits(quote);
  if (!limits) return std::nullopt;
  return WholeLimits{cut(limits->min), cut(limits->max)};
}

struct Quote {
  std::optional<QuoteRecord> order;  // none when the request or the reading failed
  std::string raw;
  std::string error;
};

// Works in two stages. A fetch failure leaves raw empty and sets the error text. A parse failure
// keeps raw and prefixes the error with "解析失败：", which single_bet_flow tests to tell the two
// failures apart.
Quote request_quote(WebSocket& ws, PendingEventQueue& pending, const std::string& gid, const std::string& side) {
  Quote q;
  try {
    q.raw = page_fetch(ws, &pending, order_view_body(gid, side), kQuoteSeconds);
  } catch (const std::exception& e) {
    q.error = e.what();
    return q;
  }
  try {
    q.order = parse_order_view(q.raw);
  } catch (const std::exception& e) {
    q.error = std::string("解析失败：") + e.what();
  }
  return q;
}

std::vector<WagerRecord> read_wagers(WebSocket& ws, PendingEventQueue& pending) {
  // Throws on a fetch or parse failure; each caller decides whether that ends the run or counts as
  // a miss.
  return parse_today_wagers(page_fetch(ws, &pending, today_wagers_body()));
}

// After a submit nothing stops the proof: its pauses ignore the user's stop.
void pause_after_submit(milliseconds d) { qiv::default_clock().sleep_for(d); }

struct Submit {
  std::string text;       // the reply text; "" when none arrived
  BetResponse response = Json::object();
  bool failed = false;    // the request or the reading failed
  // The reply was lost or unreadable: the order may stand without a word about it.
  bool lost() const { return failed || !response.is_object() || response.empty() || response.contains("raw"); }
};

// Any exception is caught and printed, the response is reset to an empty object so lost() is true,
// and `reported` is set to true. Nothing ever resets `reported` to false, so callers pass it in as
// false.
Submit submit(WebSocket& ws, PendingEventQueue& pending, const std::string& body, const std::string& failure_prefix,
              bool& reported) {
  Submit s;
  try {
    s.text = page_fetch(ws, &pending, body, kBetSeconds);
    s.response = parse_bet_response(s.text);
  } catch (const std::exception& e) {
    s.failed = true;
    s.response = Json::object();
    say(failure_prefix + e.what());
    reported = true;
  }
  return s;
}

// Up to six reads of today's wagers, 2 s apart, until `find` names the wager; a failed
// read counts as a miss. Lines "[<name> k/6] 失败：…" and "[<name> k/6] <miss>，2 秒后再查……".
// Stops early, without a wager, once `unclear` holds the ids of wagers that cannot be
// told apart.
template <class Find>
std::optional<WagerRecord> read_until_found(WebSocket& ws, PendingEventQueue& pending, const std::string& name,
                                            const std::string& miss, const std::vector<std::string>& unclear,
                                            Find&& find) {
  // Six attempts in all, each followed by a 2 s pause unless it returns early.
  for (int k = 1; k <= kWagerReads; ++k) {
    const std::string tag = "[" + name + " " + std::to_string(k) + "/6] ";
    try {
      // A found wager returns at once, with no pause.
      if (auto found = find(read_wagers(ws, pending))) return found;
      // After an ambiguous read, the search stops without printing the miss line or pausing.
      if (!unclear.empty()) return std::nullopt;
      std::cout << tag << miss << "，2 秒后再查……\n" << std::flush;
    } catch (const std::exception& e) {
      // A failed read counts as a miss, and the pause after it still happens.
      say(tag + "失败：" + e.what());
    }
    // Pauses here ignore a stop request, so the proof always runs to its end.
    pause_after_submit(milliseconds(2000));
  }
  return std::nullopt;
}

// The wager of this run among today's wagers of one read: every new wager that matches
// the order or holds the ticket is counted; wagers that cannot be told apart leave
// their ids in `unclear` and prove nothing.
std::optional<WagerRecord> match_in_read(const std::vector<WagerRecord>& wagers, const std::set<std::string>& baseline,
                                         const std::string& gid, const std::string& side, long long amount,
                                         std::string& ticket_id, std::vector<std::string>& unclear) {
  // Runs matching_new_wagers on a one-wager list with an empty baseline, which tests only whether
  // that wager fits the gid, side and amount.
  const auto fits = [&](const WagerRecord& w) { return !matching_new_wagers({w}, {}, gid, side, amount).empty(); };
  const WagerCount count = count_new_wagers(wagers, baseline, {}, fits, ticket_id);
  if (count.ambiguous) {
    // Replaces any earlier list, so `unclear` reflects the latest ambiguous read.
    unclear = count.seen_ids();
    say("[查单] 今日注单出现多笔符合的新注单或与回执不一致：" + qiv::text::join(unclear, ", "));
  }
  if (!count.proven) return std::nullopt;
  // When the reply gave no ticket, one is derived from the proven wager's id, and later reads and
  // get_dangerous use it.
  if (ticket_id.empty()) ticket_id = numeric_ticket_id(Json(wager_id(*count.proven)));
  return count.proven;
}

}  // namespace

// Steps run in this order: quote, stake, baseline of today's wagers, confirmation, final re-check,
// one submit, then the proof. At most one automatic re-submit follows, and only when no refusal
// applies.
void single_bet_flow(WebSocket& ws, PendingEventQueue& pending, std::istream& in, const LiveHandicapRow& game,
                     const std::string& side) {
  const std::string& gid = game.gid;
  // The quote, up to three attempts.
  Quote last;
  std::string last_err;
  std::string order_raw;
  QuoteRecord order;
  bool bettable = false;
  // Stops at the first bettable quote; otherwise up to three attempts are made.
  for (int n = 1; n <= kQuoteAttempts && !bettable; ++n) {
    last = request_quote(ws, pending, gid, side);
    // The latest non-empty raw reply and error are kept across attempts, so the stop report shows
    // them even if the last attempt lacked one.
    if (!last.raw.empty()) order_raw = last.raw;
    if (!last.error.empty()) last_err = last.error;
    if (last.order && is_bettable(*last.order)) {
      order = *last.order;
      bettable = true;
      break;
    }
    const std::string tag = "[FT_order_view " + std::to_string(n) + "/3] ";
    // A parse failure is reported like a readable but unbettable quote; only a failed request
    // prints "请求失败".
    if (last.order || last.error.rfind("解析失败：", 0) == 0) {
      say(tag + "暂时没有可下注赔率，code=" + dash_if_empty(last.order ? field(*last.order, "code") : ""));
    } else {
      say(tag + "请求失败：" + last.error);
    }
    // One second between attempts, including after the last unbettable one.
    qiv::console_sleep(milliseconds(1000));
  }
  // No bettable quote: nothing is sent.
  if (!bettable) {
    std::cout << "\nFT_order_view 仍未返回可下注赔率，已停止，不会下注。\n";
    if (!last_err.empty()) say("错误： " + last_err);
    if (!order_raw.empty()) show_raw("FT_order_view 原始返回（已脱敏，前1500字符）", order_raw, 1500);
    try {
      // The live list is re-read only to explain the stop; a failure here is printed, not thrown.
      const auto rows = parse_live_games(page_fetch(ws, &pending, live_list_body()));
      const LiveHandicapRow* row = nullptr;
      for (const auto& r : rows)
        if (r.gid == gid) {
          row = &r;
          break;
        }
      if (row) {
        say("\n当前列表仍有此场：" + handicap_text(row->ratio, row->strong) + " | 主 " + row->odd_h + " / 客 " +
            row->odd_c);
        std::cout << "说明需要继续核对 FT_order_view 的返回内容。\n";
      } else {
        std::cout << "\n当前列表已没有这个可下注盘口，较可能是刚好停盘/变盘。\n";
      }
    } catch (const std::exception& e) {
      say(std::string("\n重新读取滚球列表失败：") + e.what());
    }
    return;
  }

  // The quote as the server gives it.
  const std::string rule78(78, '=');
  std::cout << "\n" << rule78 << "\n服务器最新下注单\n" << rule78 << "\n";
  say("联赛：" + field(order, "league"));
  say("比赛：" + field(order, "home") + " vs " + field(order, "away"));
  say("当前比分：" + field(order, "score"));
  std::cout << "方向：" << side_name(side) << "\n";
  say("盘口：" + field(order, "spread"));
  say("香港盘赔率：" + field(order, "ioratio"));
  say("最低金额：" + field(order, "gold_gmin"));
  say("最高金额：" + field(order, "gold_gmax"));
  say("服务器选项：" + field(order, "fast_check"));
  std::cout << rule78 << "\n" << std::flush;
  // Limits are required before the prompt, so no stake can be accepted from a quote that states
  // none.
  const auto limits = whole_limits(order);
  if (!limits) {
    std::cout << "下注金额上下限无法解析，" << kStopped << "\n";
    return;
  }

  // The stake.
  long long amount = 0;
  // Repeats until the answer is accepted. Example with limits {10, 2000}: "5" and "2500" are asked
  // again, and "100" is accepted.
  for (;;) {
    const std::string answer =
        qiv::console_prompt(in, "\n输入下注金额（建议第一次用最低 " + console_safe(field(order, "gold_gmin")) + "）：");
    const auto typed = read_stake(answer);
    if (!typed) {
      std::cout << "金额请输入整数。\n";
      continue;
    }
    if (*typed <= 0) {
      std::cout << "金额必须大于 0。\n";
      continue;
    }
    if (*typed < limits->min || *typed > limits->max) {
      std::cout << "金额必须在 " << limits->min << " ～ " << limits->max << " 之间。\n";
      continue;
    }
    amount = *typed;
    break;
  }

  // Baseline of today's wagers; a failure ends the run before any submit.
  std::set<std::string> baseline_ids;
  // A failed read throws out of the flow before any submit. Wagers with an empty id are left out
  // of the baseline.
  for (const WagerRecord& w : read_wagers(ws, pending))
    if (!wager_id(w).empty()) baseline_ids.insert(wager_id(w));

  // Confirmation.
  const std::string rule60(60, '!');
  std::cout << "\n" << rule60 << "\n下一步会提交真实注单。\n";
  say("比赛：" + field(order, "home") + " vs " + field(order, "away"));
  std::cout << "方向：" << side_name(side) << "\n";
  say("盘口：" + field(order, "spread"));
  say("赔率：" + field(order, "ioratio"));
  std::cout << "金额：" << amount << "\n" << rule60 << "\n";
  // Only "BET" after trimming goes ahead; "bet" or an empty answer cancels.
  if (qiv::text::strip(qiv::console_prompt(in, "确认真实下注请输入 BET；其他任何输入都会取消：")) != "BET") {
    std::cout << kCancelled << "\n";
    return;
  }

  // Final re-check.
  std::cout << "\n[最终复核] 正在重新读取最新盘口/赔率……\n" << std::flush;
  // The quote is fetched again after confirmation, so the bet uses the server's latest state.
  const Quote final_quote = request_quote(ws, pending, gid, side);
  if (!final_quote.order) {
    say("[最终复核失败] " + final_quote.error);
    std::cout << kStopped << "\n";
    return;
  }
  const QuoteRecord& final_order = *final_quote.order;
  if (!is_bettable(final_order)) {
    std::cout << "[最终复核] 当前盘口已经暂停/不可下注。\n" << kStopped << "\n";
    return;
  }
  const auto final_limits = whole_limits(final_order);
  if (!final_limits) {
    std::cout << "[最终复核] 下注金额上下限无法解析。\n" << kStopped << "\n";
    return;
  }
  // The typed stake is checked against the new limits and is not asked again.
  if (amount < final_limits->min || amount > final_limits->max) {
    std::cout << "[最终复核] 金额 " << amount << " 不在服务器允许范围 " << final_limits->min << "～"
              << final_limits->max << "。\n"
              << kStopped << "\n";
    return;
  }
  // Changes of the five compared fields.
  static const std::pair<const char*, const char*> kCompared[] = {
      {"spread", "盘口"}, {"ioratio", "赔率"}, {"fast_check", "服务器选项"}, {"con", "con"}, {"ratio", "ratio"}};
  std::vector<std::string> changed;
  // Any difference among the five fields needs a second BET. Example: ioratio going from 0.95 to
  // 0.92 prints "赔率: 0.95 -> 0.92".
  for (const auto& [key, label] : kCompared) {
    const std::string before = field(order, key), now = field(final_order, key);
    if (before != now) changed.push_back(std::string(label) + ": " + dash_if_empty(before) + " -> " + dash_if_empty(now));
  }
  if (!changed.empty()) {
    std::cout << "[最终复核] 数据发生变化：\n";
    for (const std::string& line : changed) say("  " + line);
    if (qiv::text::strip(qiv::console_prompt(in, "使用最新数据继续真实下注请输入 BET；其他输入取消：")) != "BET") {
      std::cout << kCancelled << "\n";
      return;
    }
  }
  // The final quote replaces the first one even when nothing changed, so the body carries the
  // latest values.
  order = final_order;

  // The bet; a body the builder refuses ends the run before anything is sent.
  const std::string first_body = bet_body(gid, side, amount, order).body;
  // Checked after the body is built; an incomplete session stops the run with nothing sent.
  if (!site_session().complete()) {
    std::cout << "站点会话不完整，" << kStopped << "\n";
    return;
  }
  say("[最终参数] 盘口=" + or_dash(order, "spread") + " | 赔率=" + or_dash(order, "ioratio") + " | rtype=" +
      or_dash(order, "fast_check") + " | con=" + or_dash(order, "con") + " | ratio=" + or_dash(order, "ratio"));
  std::cout << "[提交] 正在发送 FT_bet……\n" << std::flush;

  // Submit once. From here on the run ends only after its proof.
  bool reported = false;
  // The only first submit; its failures are printed, never thrown.
  const Submit first = submit(ws, pending, first_body, "[提交返回异常] ", reported);
  // Printed only when the request or the reading failed.
  if (reported) std::cout << "注意：现在不能立即补单，先查今日注单。\n";

  // The reply.
  std::string ticket_id = set_text(first.response, "ticket_id");
  const std::string code = set_text(first.response, "code");
  // A ticket shows the reply's values; without one, the listed reason keys and the masked raw
  // reply are shown instead.
  if (!ticket_id.empty()) {
    say("[服务器返回] code=" + dash_if_empty(code) + " | ticket_id=" + ticket_id);
    say("[服务器返回] 盘口=" + or_dash(first.response, "spread") + " | 赔率=" + or_dash(first.response, "ioratio") +
        " | 金额=" + or_dash(first.response, "gold"));
  } else {
    say("[服务器返回] code=" + dash_if_empty(code) + " | 没有 ticket_id");
    std::vector<std::string> parts;
    // Keys are checked in this order, and any that set_text finds empty are left out.
    for (const char* key : {"error_msg", "msg", "message", "reason", "status"}) {
      const std::string v = set_text(first.response, key);
      if (!v.empty()) parts.push_back(std::string(key) + "=" + v);
    }
    if (!parts.empty()) say("[服务器原因] " + qiv::text::join(parts, " | "));
    if (!first.text.empty()) show_raw("FT_bet 原始返回（已脱敏，前2000字符）", first.text, 2000);
    std::cout << "开始查今日注单，确认是否实际已经下到。\n" << std::flush;
  }

  // Find the wager.
  std::vector<std::string> unclear;  // ids of new wagers that cannot be told apart
  // The search may fill ticket_id and unclear through match_in_read.
  std::optional<WagerRecord> confirmed =
      read_until_found(ws, pending, "查单", "暂未找到新注单", unclear, [&](const std::vector<WagerRecord>& wagers) {
        return match_in_read(wagers, baseline_ids, gid, side, amount, ticket_id, unclear);
      });
  std::cout << "\n" << rule78 << "\n";

  // The safe re-submit judgement.
  if (!confirmed) {
    // Reached when six reads found no proven wager, or when an ambiguous read stopped the search
    // early.
    std::cout << "⚠ 首次提交暂未确认到新注单。\n准备进行“安全补单判断”，最多只补 1 次。\n" << std::flush;
    pause_after_submit(milliseconds(2000));
    try {
      // One more read after 2 s; it can also record ambiguous ids.
      confirmed = match_in_read(read_wagers(ws, pending), baseline_ids, gid, side, amount, ticket_id, unclear);
    } catch (const std::exception& e) {
      say(std::string("[补单前最终查单] 失败：") + e.what());
    }
    if (confirmed) {
      std::cout << "✅ 首单延迟出现，已找到注单。禁止补单。\n";
    } else {
      std::cout << "[补单前最终查单] 仍然没有发现首单。\n";
      // A ticket id or a lost reply means the first order may stand: never a second.
      std::string refusal;
      // Refusals are checked in order: ambiguous wagers, then a ticket id, then a lost reply. Any
      // one of them blocks the re-submit before a fresh quote is even requested.
      if (!unclear.empty()) {
        refusal = "今日注单出现无法区分的新注单（" + qiv::text::join(unclear, ", ") + "），首单可能已经成立";
      } else if (!ticket_id.empty()) {
        refusal = "服务器已返回 ticket_id=" + ticket_id + "，首单可能已经成立";
      } else if (first.lost()) {
        refusal = "首次提交没有收到可确认的返回，首单可能已经成立";
      }
      std::optional<QuoteRecord> retry_order;
      if (refusal.empty()) {
        // A fresh quote is fetched only when no refusal has been found so far.
        const Quote fresh = request_quote(ws, pending, gid, side);
        retry_order = fresh.order;
        if (!fresh.order) say("[补单复核] FT_order_view 失败：" + fresh.error);
        // A failed quote is passed as a null Json, and can_safe_retry then judges the retry.
        const auto [allowed, reason] = can_safe_retry(order, retry_order ? *retry_order : Json());
        if (!allowed) refusal = reason;
      }
      std::string retry_body;
      if (refusal.empty()) {
        // The fresh quote's limits are checked exactly as at the final re-check.
        const auto retry_limits = whole_limits(*retry_order);
        if (!retry_limits) {
          refusal = "下注金额上下限无法解析";
        } else if (amount < retry_limits->min || amount > retry_limits->max) {
          refusal = "金额 " + std::to_string(amount) + " 不在服务器允许范围";
        } else {
          try {
            // Unlike the first bet, a refused body here becomes the printed refusal instead of
            // ending the flow.
            retry_body = bet_body(gid, side, amount, *retry_order).body;
          } catch (const BetRefused& e) {
            refusal = e.what();
          }
        }
      }
      if (!refusal.empty()) {
        say("⛔ 不自动补单：" + refusal);
      } else {
        // The one re-submit.
        say("[补单复核] 条件允许：盘口=" + or_dash(*retry_order, "spread") + " | 赔率=" +
            or_dash(*retry_order, "ioratio") + " | 比分=" + or_dash(*retry_order, "score"));
        std::cout << "[自动补单] 正在提交第 2 次，也是最后 1 次……\n" << std::flush;
        bool retry_reported = false;
        // The second and last submit; retry_reported is not read afterwards.
        const Submit second = submit(ws, pending, retry_body, "[自动补单返回异常] ", retry_reported);
        const std::string retry_ticket = set_text(second.response, "ticket_id");
        const std::string retry_code = set_text(second.response, "code");
        if (!retry_ticket.empty()) {
          // The retry's ticket replaces the first one for the search that follows.
          ticket_id = retry_ticket;
          say("[自动补单服务器返回] code=" + dash_if_empty(retry_code) + " | ticket_id=" + retry_ticket);
        } else {
          say("[自动补单服务器返回] code=" + dash_if_empty(retry_code) + " | 没有 ticket_id");
          if (!second.text.empty()) show_raw("自动补单 FT_bet 原始返回（已脱敏，前2000字符）", second.text, 2000);
        }
        // Find the wager after the re-submit; the baseline stays the first one.
        confirmed =
            read_until_found(ws, pending, "补单后查单", "暂未找到注单", unclear, [&](const std::vector<WagerRecord>& wagers) {
              // Matches against the original baseline, so either submit's wager can be the one
              // found.
              return match_in_read(wagers, baseline_ids, gid, side, amount, ticket_id, unclear);
            });
      }
    }
  }

  // Final report.
  if (confirmed) {
    // Values missing from the wager fall back to the run's own gid and amount.
    const WagerRecord& w = *confirmed;
    std::cout << "✅ 今日注单已经找到，禁止再次补单。\n";
    say("注单：" + wager_id(w));
    say("GID：" + (set_text(w, "gid").empty() ? gid : set_text(w, "gid")));
    say("类型：" + (set_text(w, "wtype").empty() ? std::string("(滚球) 让球") : set_text(w, "wtype")));
    say("金额：" + (set_text(w, "gold").empty() ? std::to_string(amount) : set_text(w, "gold")));
    say("赔率：" + dash_if_empty(set_text(w, "ioratio")));
    say("状态：" + dash_if_empty(set_text(w, "ball_act_ret")));
    // A ticket is derived from the wager id when neither reply gave one.
    if (ticket_id.empty()) ticket_id = numeric_ticket_id(Json(wager_id(w)));
    if (!ticket_id.empty()) {
      try {
        // Queried only when a ticket id is known; a failure is printed and the report still ends.
        const std::string status =
            parse_dangerous_status(page_fetch(ws, &pending, dangerous_body(ticket_id)), Json(ticket_id));
        if (!status.empty()) say("get_dangerous 状态代码：" + status);
        else std::cout << "get_dangerous：暂未解析到状态代码。\n";
      } catch (const std::exception& e) {
        say(std::string("get_dangerous 查询失败：") + e.what());
      }
    }
  } else {
    // No further attempt is made after at most two submits.
    std::cout << "⛔ 最终仍未确认到注单。\n程序已经停止，不会继续尝试第三次。\n";
  }
  std::cout << rule78 << "\n单笔测试结束。\n" << std::flush;
}

}  // namespace qiv_single_bet_test_v1_5
