/*
 * Places one real live handicap bet for a rule hit and makes sure it can never go out twice.
 * execute_live_handicap re-checks everything on fresh site data, records today's wager ids as a
 * baseline, and marks the event "attempting" in `state`. Only then does it call submit_once, which
 * sends exactly one FT_bet. reconcile_without_retry compares today's wagers with that baseline to
 * prove the outcome, which is written back under the same event key. The order is baseline, then
 * mark, then submit, then reconcile; once the event exists, every later call for the same rule and
 * game stops at the first check.
 */
#include "qiv_rule_runner_v3_3/live_handicap_order.hpp"

#include <cmath>
#include <iostream>
#include <stdexcept>

#include "qiv_rule_runner_v3_3/compare.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/scope.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_single_bet_test_v1_5/bet_reply.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "qiv_single_bet_test_v1_5/sanitize_debug.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;
using qiv::platform::WebSocket;
using core::PendingEventQueue;

// Each line passes console_safe, so text from the site cannot break the console output.
void say(const std::string& line) { std::cout << qiv::console_safe(line) << "\n" << std::flush; }

// A missing or empty member gives "", so callers only need to test for emptiness.
std::string reply_text(const Json& reply, const char* key) {
  const Json* v = qiv::json::find_member(reply, key);
  return qiv::json::is_empty_value(v) ? "" : qiv::text_form(*v);
}
// A member that is absent shows as "-"; a present one shows as its member text.
std::string or_dash(const Json& record, const char* key) {
  return qiv::json::find_member(record, key) ? qiv::json::member_text(record, key) : "-";
}
// Any side other than "H" is named as the away team; callers pass only "H" or "C".
std::string side_name(const std::string& side) { return side == "H" ? "主队" : "客队"; }

}  // namespace

// Examples: integer 50 is kept as is, 50.0 or "50" becomes integer 50, "12.5" becomes 12.5, and
// "abc" throws. The 9e15 bound limits the integer cast to values a double holds exactly.
Json stake_value(const Json& rule) {
  const Json* stake = qiv::json::find_member(rule, "stake");
  if (!stake || stake->is_null()) throw std::invalid_argument("规则缺少 stake");
  std::optional<double> number;
  if (stake->is_number()) number = stake->get<double>();
  else if (stake->is_string()) number = qiv::read_decimal(stake->get<std::string>());
  if (!number) throw std::invalid_argument("规则 stake 不是数字：" + qiv::text_form(*stake));
  if (stake->is_number_integer()) return *stake;
  if (std::floor(*number) == *number && std::fabs(*number) < 9.0e15) return Json(static_cast<long long>(*number));
  return Json(*number);
}

std::string event_key(const Json& rule, const Json& gid) {
  const Json* id = qiv::json::find_member(rule, "id");
  // An empty id throws, so no key ever starts with a bare ":".
  if (!id || qiv::json::is_empty_value(*id)) throw std::invalid_argument("规则缺少 id");
  return qiv::text_form(*id) + ":" + qiv::text_form(gid);
}

bool rule_real_executable(const Json& rule) {
  const Json& execution = qiv::json::member(rule, "execution");
  if (!qiv::json::is_set(qiv::json::member(execution, "real_allowed"))) return false;
  const Json* once = qiv::json::find_member(rule, "once_per_match");
  return !once || qiv::json::is_set(*once);
}

std::pair<std::string, std::string> submit_once(WebSocket& ws, PendingEventQueue* pending, const Json& gid,
                                                const std::string& side, const Json& stake,
                                                const core::QuoteRecord& quote) {
  // `raw` stays empty and `reply` stays an empty object when the fetch or the parse throws, so
  // both the ticket and the code come back empty.
  std::string raw;
  core::BetResponse reply = Json::object();
  // Every exception is caught and nothing is retried: once the body may have been sent, the
  // outcome can only be learned from today's wagers.
  try {
    const std::string body = core::bet_body(gid, side, stake, quote).body;
    raw = core::page_fetch(ws, pending, body, kBetFetchSeconds);
    reply = core::parse_bet_response(raw);
  } catch (const std::exception& e) {
    say(std::string("[FT_bet] 提交结果不确定：") + e.what());
  }
  const std::string ticket_id = reply_text(reply, "ticket_id");
  const std::string code = reply_text(reply, "code");
  const std::string code_shown = code.empty() ? "-" : code;
  if (!ticket_id.empty()) {
    say("[FT_bet] code=" + code_shown + " | ticket_id=" + ticket_id);
  } else {
    say("[FT_bet] code=" + code_shown + " | 没有 ticket_id");
    // The raw reply is printed only after sanitize_debug, and cut to the 0..1000 slice.
    if (!raw.empty()) say("[FT_bet原始返回-已脱敏] " + qiv::text::slice(core::sanitize_debug(raw), 0, 1000));
  }
  return {ticket_id, code};
}

SubmitProof reconcile_without_retry(WebSocket& ws, PendingEventQueue* pending,
                                    const std::set<std::string>& baseline_ids, const Json& gid,
                                    const std::string& side, const Json& stake, const std::string& ticket_id) {
  // A wager fits when matching_new_wagers, given that wager alone, keeps it for this gid, side and
  // stake.
  const auto fits = [&](const core::WagerRecord& w) {
    return !core::matching_new_wagers({w}, {}, gid, side, stake).empty();
  };
  // The pause comes only between reads, so six reads wait at most five times 2 s.
  for (int i = 1; i <= kReconcileReads; ++i) {
    try {
      const core::WagerCount count = core::count_new_wagers(today_wagers(ws, pending), baseline_ids, {}, fits, ticket_id);
      // The loop returns at the first read that proves the submit or finds wagers that cannot be
      // told apart; any other count reads again.
      if (count.proven || count.ambiguous) return {count.proven, count.ambiguous, count.seen_ids()};
    } catch (const std::exception& e) {
      // The "/6" in the message matches kReconcileReads.
      say("[查单 " + std::to_string(i) + "/6] 失败：" + e.what());
    }
    if (i < kReconcileReads) qiv::default_clock().sleep_for(std::chrono::milliseconds(kReconcilePauseMs));
  }
  // If no read proved anything, the default proof has no wager and is not ambiguous.
  return {};
}

namespace {

// Wagers that cannot be told apart lock the event like an unproven outcome.
void lock_seen(Json& state, const std::string& key, const std::string& code, const SubmitProof& proof) {
  mark_event(state, key,
             Json{{"status", "uncertain_locked"},
                  {"code", code},
                  {"seen_wager_ids", proof.seen_ids},
                  {"reason", "今日注单出现多笔符合的新注单或与回执不一致；禁止自动重试"}});
  say("[结果不确定并已锁定] 今日注单出现多笔符合的新注单或与回执不一致：" + qiv::text::join(proof.seen_ids, ", ") +
      "。请人工检查今日注单。");
}

}  // namespace

// The game passed in only supplies the gid; every check below uses the fresh record.
void execute_live_handicap(WebSocket& ws, PendingEventQueue* pending, Json& state, const GameRecord& game,
                           const Json& rule) {
  // The event of this rule and game; one that exists in any status blocks the order.
  const std::string key = event_key(rule, Json(game.gid));
  // Any entry under state["events"] for this key stops the order, whatever its status.
  if (const Json* event = qiv::json::find_member(qiv::json::member(state, "events"), key)) {
    say("[已锁定] 规则与比赛已有记录（状态=" + qiv::json::member_text(*event, "status") + "），绝不再次提交。");
    return;
  }
  // The game on a fresh list.
  const std::vector<GameRecord> games = fetch_live_games(ws, pending);
  const GameRecord* fresh = find_game(games, Json(game.gid));
  if (!fresh) {
    std::cout << "[最终复核] 比赛或盘口已不可用。\n";
    return;
  }
  // The verdict on fresh data.
  const RuleVerdict verdict = rule_match(*fresh, rule);
  if (verdict.verdict != "MATCH") {
    say("[最终复核] " + verdict.verdict + ": " + verdict.reason + "，取消。");
    return;
  }
  // The side.
  const std::string side = resolve_side(*fresh, rule);
  if (side != "H" && side != "C") {
    std::cout << "[最终复核] 无法确定主/客下注方向，取消。\n";
    return;
  }
  // The stake.
  const Json stake = stake_value(rule);
  // This number is used for the range checks, while `stake` itself is what gets sent and recorded.
  const double stake_number = stake.get<double>();
  const Json gid(fresh->gid);
  // The quote, bettable.
  core::QuoteRecord quote;
  try {
    quote = final_quote(ws, pending, gid, side);
  } catch (const std::exception& e) {
    say(std::string("[最终复核] FT_order_view失败：") + e.what());
    return;
  }
  if (!core::is_bettable(quote)) {
    std::cout << "[最终复核] FT_order_view当前不可下注。\n";
    return;
  }
  // Odds conditions of this side against the quoted odds.
  const std::string ioratio = qiv::json::member_text(quote, "ioratio");
  const std::string side_odds = side == "H" ? "home_odds" : "away_odds";
  // Odds that cannot be read become a null Json value for the comparisons.
  const auto odds = optional_float(ioratio);
  const Json odds_value = odds ? Json(*odds) : Json();
  const Json& conditions = qiv::json::member(rule, "conditions");
  if (conditions.is_array()) {
    for (const Json& c : conditions) {
      const std::string f = qiv::json::member_text(c, "field");
      // Only conditions on target_odds or on this side's odds field are re-checked against the
      // quoted odds.
      if (f != "target_odds" && f != side_odds) continue;
      // Any result other than a definite true, including no answer, cancels the order.
      if (compare(odds_value, c) != std::optional<bool>(true)) {
        say("[最终复核] 最新下单赔率 " + ioratio + " 已不满足规则。");
        return;
      }
    }
  }
  // The giver must not have changed.
  const std::string quote_strong = qiv::text::strip(qiv::json::member_text(quote, "strong"));
  const bool quote_letter = quote_strong == "H" || quote_strong == "C";
  const bool fresh_letter = fresh->strong == "H" || fresh->strong == "C";
  // The giver is compared only when both texts are "H" or "C"; any other text on either side skips
  // the check.
  if (quote_letter && fresh_letter && quote_strong != fresh->strong) {
    std::cout << "[最终复核] 让球方已发生变化，取消。\n";
    return;
  }
  // The quoted line must be the fresh main line.
  const auto spread = parse_line_value(qiv::json::member_text(quote, "spread"));
  // Magnitudes are compared within 1e-9, so a spread of -0.5 against a main-line magnitude of 0.5
  // passes; if either value is missing, the check is skipped.
  if (spread && fresh->handicap_magnitude && std::fabs(std::fabs(*spread) - *fresh->handicap_magnitude) > 1e-9) {
    std::cout << "[最终复核] FT_order_view盘口与最新主盘口不一致，取消。\n";
    return;
  }
  // A stake above 0, inside limits the quote states; none stated allows none.
  if (!(stake_number > 0)) {
    say("[最终复核] 下注金额必须大于 0（" + qiv::text_form(stake) + "），取消。");
    return;
  }
  const auto limits = core::quote_stake_limits(quote);
  if (!limits) {
    std::cout << "[最终复核] 下注金额上下限无法解析，取消。\n";
    return;
  }
  // Example: with limits 50 to 1000, a stake of 20 or 1500 cancels the order.
  if (stake_number < limits->min || stake_number > limits->max) {
    say("[最终复核] 金额 " + qiv::text_form(stake) + " 不在服务器允许范围 " + qiv::general_number(limits->min) + "～" +
        qiv::general_number(limits->max) + "。");
    return;
  }
  // The baseline of today's wagers.
  std::set<std::string> baseline_ids;
  try {
    // The baseline is read before the submit so that reconciliation can tell new wagers from old
    // ones; wagers without an id are left out.
    for (const core::WagerRecord& w : today_wagers(ws, pending))
      if (!core::wager_id(w).empty()) baseline_ids.insert(core::wager_id(w));
  } catch (const std::exception& e) {
    say(std::string("[提交前] 今日注单无法读取：") + e.what() + "，取消。");
    return;
  }
  // No order goes out on an incomplete site session.
  if (!core::site_session().complete()) {
    std::cout << "[提交前] 站点会话不完整，取消。\n";
    return;
  }
  // Written ahead, on disk, before anything is sent; a failed save sends nothing.
  mark_event(state, key,
             Json{{"status", "attempting"},
                  {"gid", gid},
                  {"side", side},
                  {"stake", stake},
                  {"spread", qiv::json::member(quote, "spread")},
                  {"odds", qiv::json::member(quote, "ioratio")}});
  // Exactly one submit.
  say("[提交一次] 方向=" + side_name(side) + " | 盘口=" + or_dash(quote, "spread") + " | 赔率=" +
      or_dash(quote, "ioratio") + " | 金额=" + qiv::text_form(stake));
  const auto [ticket_id, code] = submit_once(ws, pending, gid, side, stake, quote);
  // With a ticket id.
  if (!ticket_id.empty()) {
    mark_event(state, key, Json{{"status", "ticket_returned"}, {"ticket_id", ticket_id}, {"code", code}});
    const SubmitProof proof = reconcile_without_retry(ws, pending, baseline_ids, gid, side, stake, ticket_id);
    const auto& wager = proof.wager;
    if (proof.ambiguous) {
      lock_seen(state, key, code, proof);
    } else if (wager) {
      const std::string wager_id = core::wager_id(*wager);
      mark_event(state, key,
                 Json{{"status", "submitted"}, {"ticket_id", ticket_id}, {"wager_id", wager_id}, {"code", code}});
      say("[成功] 今日注单=" + wager_id + " | 赔率=" + or_dash(*wager, "ioratio") + " | 状态=" +
          or_dash(*wager, "ball_act_ret"));
    } else {
      // In this case the event stays "ticket_returned", and that still blocks any further order.
      std::cout << "[已锁定] 服务器已返回 ticket_id；即使今日注单暂未显示，也绝不再次提交。\n";
    }
    // check_dangerous runs after every outcome of the ticket path.
    check_dangerous(ws, pending, Json(ticket_id));
    return;
  }
  // Without one: only today's wagers can tell.
  const SubmitProof proof = reconcile_without_retry(ws, pending, baseline_ids, gid, side, stake, {});
  if (proof.ambiguous) {
    lock_seen(state, key, code, proof);
    return;
  }
  const auto& wager = proof.wager;
  if (wager) {
    const std::string wager_id = core::wager_id(*wager);
    // The ticket number recorded here is derived from the found wager's id.
    const std::string number = core::numeric_ticket_id(Json(wager_id));
    mark_event(state, key,
               Json{{"status", "submitted_found_history"}, {"ticket_id", number}, {"wager_id", wager_id}, {"code", code}});
    say("[成功] 今日注单已经找到：" + wager_id + "，禁止再次提交。");
    check_dangerous(ws, pending, Json(number));
    return;
  }
  // Because this event now exists, any later call for this rule and game stops at the first check.
  mark_event(state, key, Json{{"status", "uncertain_locked"}, {"code", code}, {"reason", "首次提交结果无法确认；禁止自动重试"}});
  std::cout << "[结果不确定并已锁定] 没有 ticket_id，暂时也没有查到新注单。\n"
               "这不能证明服务器没有收到首单，因此 v3.3 不会自动补第2次。请人工检查今日注单。\n"
            << std::flush;
}

}  // namespace qiv_rule_runner_v3_3
