/*
 * Places a rule's target stake on one game as a series of split bets, each re-proven just before
 * it is sent. execute_market_direct prepares or checks the event under the rule's state key, then
 * loops split_pass until a pass returns kEnd or throws PassEnd. Each pass re-reads the event, the
 * rules file, the game list and the quote, and sizes the split to the smaller of the remaining
 * amount and the server maximum. commit_split writes an ATTEMPTING record, submits, and counts the
 * outcome from the receipt and today's wagers. Anything unproven locks or stops the event rather
 * than being sent again.
 */
#include "qiv_rule_runner_v3_5_auto/split_execution.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <set>
#include <variant>
#include <vector>

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/scope.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "qiv_rule_runner_v3_5_auto/attempt_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_owner_guard.hpp"
#include "qiv_rule_runner_v3_5_auto/error_kind.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/halftime_scores.hpp"
#include "qiv_rule_runner_v3_5_auto/live_initial_totals.hpp"
#include "qiv_rule_runner_v3_5_auto/minute_recheck.hpp"
#include "qiv_rule_runner_v3_5_auto/order_requests.hpp"
#include "qiv_rule_runner_v3_5_auto/presubmit_guards.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_diag.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_loading.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_window_exit.hpp"
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"
#include "qiv_rule_runner_v3_5_auto/unstarted_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/wager_watch.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace b = qiv_rule_runner_v3_3;
namespace core = qiv_single_bet_test_v1_5;
namespace {

void print_line(const std::string& line) { std::cout << (qiv::console_safe(line) + "\n") << std::flush; }

// Terminal statuses end a pass without further action.
bool is_terminal(std::string_view status) {
  return std::find(SPLIT_TERMINAL_STATUSES.begin(), SPLIT_TERMINAL_STATUSES.end(), status) !=
         SPLIT_TERMINAL_STATUSES.end();
}

// Only a StakeError becomes "no value"; any other exception passes on to the caller.
std::optional<double> stake_number(const Json& rule) {
  try {
    return _amount_number(format_stake(rule));
  } catch (const StakeError&) {
    return std::nullopt;
  }
}

// Amounts within kAmountTolerance of each other count as equal.
bool differs(double a, double b) { return std::abs(a - b) > kAmountTolerance; }

std::string real_text(std::optional<double> v) {
  if (!v) return "-";
  std::string text = amount_text(*v);
  // A text without a decimal point gets ".0" appended; a missing value prints as "-".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

const char* kNextQuote = "[重新报价] 上一笔已明确成功；重新检查规则、盘口、赔率和服务器上限。";

// kEnd leaves the execution loop; kNextPass runs another split pass.
enum class After { kEnd, kNextPass };

// Everything one split's commit needs from its recheck.
struct Split {
  // Holds references into split_pass's locals, so a Split must not outlive the call that builds
  // it.
  const std::string& state_key;
  std::string phase, market;
  ProgressNumbers numbers;
  const Json& rule;  // as given to the execution
  const Json* cross_rule_context;
  const GameRecord& latest;
  const Json& current_rule;
  const Json& trace;
  std::string side, wtype, label;
  const QuoteRecord& q;
  std::string fc;
  double maximum;
  double amount;
};

bool event_lists(const Json& state, const std::string& key, std::string_view list, const std::string& id) {
  const Json& ids = qiv::json::member(event_entry(state, key), list);
  // An empty id or a missing list never counts as listed.
  if (id.empty() || !ids.is_array()) return false;
  return std::any_of(ids.begin(), ids.end(), [&](const Json& item) { return qiv::json::text_of(item) == id; });
}

// After a proven fill: a status other than the two fill statuses means the id was
// already counted for this event; the split just sent is then not proven, so it locks.
After after_fill(Json& state, const Split& s, const std::string& status) {
  // LOCKED_AMBIGUOUS has already been written by the recorder, so nothing more is done.
  if (status == "LOCKED_AMBIGUOUS") return After::kEnd;
  if (status != "FILLED" && status != "PARTIALLY_FILLED") {
    const ProgressNumbers n = _progress_numbers(event_entry(state, s.state_key), s.numbers.target);
    _lock_ambiguous(state, s.state_key, n.target, n.confirmed, "回执或注单编号已经计入本事件，无法证明本笔",
                    Json{{"code", "REPEATED_RECEIPT"}});
    return After::kEnd;
  }
  return After::kNextPass;
}

// The proven wager of a split: recorded as its fill, then its lines.
After fill_from_wager(WebSocket& ws, PendingEventQueue* pending, Json& state, const Split& s, const WagerRecord& wager,
                      const std::string& ticket, const std::string& code) {
  const std::string wid = core::wager_id(wager);
  const std::string tid = ticket.empty() ? core::numeric_ticket_id(Json(wid)) : ticket;
  // A wager id already confirmed for this event is passed on as ATTEMPTING, which after_fill turns
  // into an ambiguous lock for this split.
  if (event_lists(state, s.state_key, "confirmed_wager_ids", wid)) return after_fill(state, s, "ATTEMPTING");
  // Without a receipt the wager's own gold is recorded; with a receipt, the amount this split
  // sent.
  const Json amount = ticket.empty() ? qiv::json::member(wager, "gold") : _clean_amount(s.amount);
  const std::string status = _record_confirmed_fill(state, s.state_key, s.numbers.target, amount, tid, wid, code);
  if (status == "LOCKED_AMBIGUOUS") return After::kEnd;
  if (ticket.empty()) {
    print_line("[下注确认] 今日注单已经找到：" + wid);
  } else {
    const Json* odds = qiv::json::find_member(wager, "ioratio");
    const Json* state_text = qiv::json::find_member(wager, "ball_act_ret");
    print_line("[下注确认] 今日注单=" + wid + " | 赔率=" + (odds ? qiv::json::text_of(*odds) : "-") +
               " | 状态=" + (state_text ? qiv::json::text_of(*state_text) : "-"));
  }
  b::check_dangerous(ws, pending, Json(tid));
  // FILLED ends the execution; a partial fill moves on to a fresh quote on the next pass.
  if (status == "FILLED") return After::kEnd;
  print_line(kNextQuote);
  return after_fill(state, s, status);
}

After commit_split(WebSocket& ws, PendingEventQueue* pending, Json& state, const Split& s) {
  std::set<std::string> baseline;
  std::vector<WagerRecord> today;
  try {
    // Today's wagers are read before sending, so the baseline holds every id that existed before
    // this split. Browser recovery is rethrown; any other failure cancels the split with nothing
    // written.
    today = b::today_wagers(ws, pending);
  } catch (const BrowserRecoveryNeeded&) {
    throw;
  } catch (const std::exception& e) {
    print_line(std::string("[提交前] 今日注单无法读取：") + e.what() + "，取消本笔。");
    return After::kEnd;
  }
  for (const WagerRecord& w : today)
    if (std::string id = core::wager_id(w); !id.empty()) baseline.insert(std::move(id));
  // Every wager of the event since its first attempt is counted before another is sent.
  if (const std::string watched = watch_event_wagers(ws, pending, state, s.state_key, today); !watched.empty())
    return watched == "PARTIALLY_FILLED" ? After::kNextPass : After::kEnd;
  const Json event = event_entry(state, s.state_key);
  int attempt_no = 1;
  // attempt_no is one more than the saved whole number; a missing or fractional value starts the
  // count at 1.
  if (const auto n = _amount_number(qiv::json::member(event, "attempt_no")); n && std::floor(*n) == *n)
    attempt_no = static_cast<int>(*n) + 1;
  const Json gid = s.latest.gid;
  const std::string now_text = qiv::local_time_text();
  const Json baseline_list(std::vector<std::string>(baseline.begin(), baseline.end()));
  Json attempt = {{"amount", _clean_amount(s.amount)},
                  {"baseline_ids", baseline_list},
                  {"gid", s.latest.gid},
                  {"side", s.side},
                  {"wtype", s.wtype},
                  {"expected_type", s.side},
                  {"phase", s.phase},
                  {"market", s.market},
                  {"started_at", now_text}};
  // The cross-rule owner check runs before anything is written, so a refusal leaves the event
  // unchanged.
  if (!cross_rule_owner_guard(state, s.latest, s.rule, s.state_key, s.cross_rule_context)) return After::kEnd;
  const ProgressNumbers& n = s.numbers;
  Json ahead{{"phase", s.phase},
             {"market", s.market},
             {"gid", s.latest.gid},
             {"side", s.side},
             {"stake", _clean_amount(s.amount)},
             {"spread", qiv::json::member(s.q, "spread")},
             {"odds", qiv::json::member(s.q, "ioratio")},
             {"rtype", s.fc},
             {"attempt_no", attempt_no},
             {"last_attempt_time", now_text},
             {"pending_attempt", attempt}};
  // first_baseline_ids is written only when the event has none, so it keeps the baseline of the
  // first attempt.
  if (!qiv::json::member(event, "first_baseline_ids").is_array()) ahead["first_baseline_ids"] = baseline_list;
  try {
    // The ATTEMPTING record with its pending attempt must be stored before the bet goes out; a
    // later pass then settles that attempt instead of sending again.
    _mark_progress(state, s.state_key, n.target, n.confirmed, "ATTEMPTING", ahead);
  } catch (const std::exception& e) {
    // Not proven on disk: nothing is sent, and the event stays as it was.
    state["events"][s.state_key] = event;
    print_line(std::string("[提交前] 提交前保护记录未能确认写入磁盘：") + e.what() + "，取消本笔，不会提交。");
    return After::kEnd;
  }
  print_line("[拆单] 目标=" + amount_text(n.target) + "；已确认=" + amount_text(n.confirmed) + "；剩余=" +
             amount_text(n.remaining) + "；当前最大=" + amount_text(s.maximum) + "；本笔=" + amount_text(s.amount));
  RuleDiagOptions diag;
  diag.final_match = true;
  diag.bet_attempted = true;
  diag.skip_reason = "BET_ATTEMPTED";
  diag.pass_overrides = Json{{"odds_pass", true}};
  diag.value_overrides = Json{{"under_odds", qiv::json::member(s.q, "ioratio")}};
  _emit_rule_diag(s.current_rule, s.latest, "MATCH", "OK", s.trace, diag);

  const Json stake = _clean_amount(s.amount);
  // Sends exactly one bet; ticket_id is empty when no receipt came back.
  const SubmitResult result =
      submit_once(ws, pending, gid, s.side, stake, s.q, s.wtype, s.phase == "live", s.label);
  const std::string& ticket = result.ticket_id;
  const std::string& code = result.code;

  if (!ticket.empty()) {
    // A receipt already counted for this event cannot prove this split, so after_fill locks it as
    // ambiguous.
    if (event_lists(state, s.state_key, "confirmed_ticket_ids", ticket))
      return after_fill(state, s, "ATTEMPTING");
    // The receipt is kept with the attempt until today's wagers have been counted.
    attempt["ticket_id"] = ticket;
    attempt["code"] = code;
    b::mark_event(state, s.state_key, Json{{"pending_attempt", attempt}});
  }
  // Ticket or not, every new matching wager since the baseline is counted.
  const WagerSearch found =
      reconcile(ws, pending, baseline, gid, stake, s.wtype, s.side, ticket, counted_for_event(event));
  // Several matching new wagers, or a wager that disagrees with the receipt, lock the event: there
  // is no way to tell which one belongs to this split.
  if (found.several) {
    const std::string ids = qiv::text::join(found.several_ids, ", ");
    print_line(ticket.empty() || found.several_ids.size() > 1
                   ? "[注单核对] 本笔提交后今日注单出现多笔符合的新注单：" + ids + "；无法确认，事件锁定，不再提交。"
                   : "[注单核对] 今日注单的新注单 " + ids + " 与回执 ticket_id=" + ticket +
                         " 不一致；无法确认，事件锁定，不再提交。");
    Json further{{"code", code}, {"seen_wager_ids", found.several_ids}};
    if (!ticket.empty()) further["ticket_id"] = ticket;
    _lock_ambiguous(state, s.state_key, n.target, n.confirmed,
                    ticket.empty() ? "今日注单中有多笔新注单符合本笔，无法确认"
                                   : "回执之外今日注单还有符合本笔的新注单或注单与回执不一致，无法确认",
                    further);
    return After::kEnd;
  }
  // A single matching new wager proves the split, with or without a receipt.
  if (found.wager) return fill_from_wager(ws, pending, state, s, *found.wager, ticket, code);
  if (!ticket.empty()) {
    // No readable wager: the receipt alone counts.
    const std::string status = _record_confirmed_fill(state, s.state_key, n.target, stake, ticket, {}, code);
    if (status == "LOCKED_AMBIGUOUS") return After::kEnd;
    print_line("[下注确认] 服务器已返回 ticket_id；该笔已按明确回执计入累计。");
    b::check_dangerous(ws, pending, Json(ticket));
    if (status == "FILLED") return After::kEnd;
    print_line(kNextQuote);
    return after_fill(state, s, status);
  }
  // A failure code counts as a definite rejection only when today's wagers were checked and showed
  // no match, and never for code 560. Otherwise the event locks below.
  if (!code.empty() && code != "560" && found.history_checked) {
    // Seconds since the clock's epoch; retry_after is this value plus
    // DEFINITE_REJECT_RETRY_SECONDS.
    const double now = std::chrono::duration<double>(qiv::default_clock().now().time_since_epoch()).count();
    // The attempt is kept: its wager may still show, and is then counted before any other bet.
    _mark_progress(state, s.state_key, n.target, n.confirmed, "CONFIRMED_REJECTED",
                   Json{{"code", code},
                        {"retry_after", now + DEFINITE_REJECT_RETRY_SECONDS},
                        {"pending_attempt", nullptr},
                        {"rejected_attempts", with_rejected_attempt(event_entry(state, s.state_key), attempt, code)},
                        {"reason", "服务器明确返回失败码，且今日注单已核对无匹配新单"}});
    print_line("[确认未成功] code=" + code + "，累计仍为" + amount_text(n.confirmed) + "/" + amount_text(n.target) +
               "。" + std::to_string(DEFINITE_REJECT_RETRY_SECONDS) + "秒后重新检查规则并取得全新报价。");
    return After::kEnd;
  }
  // With no receipt, no matching wager and no definite rejection, the outcome cannot be proven
  // either way, so the event locks.
  _lock_ambiguous(state, s.state_key, n.target, n.confirmed, "提交结果不确定或无法确认今日注单", Json{{"code", code}});
  return After::kEnd;
}

// One pass's ends short of a commit.
struct PassEnd {};

// Ends a split pass by throwing PassEnd, which execute_market_direct catches. stop also writes a
// stopped status; cancel only prints a line and leaves the event as it is.
class Pass {
 public:
  Pass(Json& state, const std::string& key, const ProgressNumbers& n) : state_(state), key_(key), n_(n) {}
  [[noreturn]] void stop(std::string_view status, std::string_view reason) {
    _stop_split(state_, key_, n_.target, n_.confirmed, status, reason);
    throw PassEnd{};
  }
  [[noreturn]] void cancel(const std::string& line) {
    print_line(line);
    throw PassEnd{};
  }
  // Stops once something is confirmed, else only cancels the split.
  [[noreturn]] void stop_or_cancel(std::string_view status, std::string_view reason, const std::string& line) {
    // With part of the amount confirmed, the event is finished as stopped. With nothing confirmed,
    // only this split is cancelled and the event stays open.
    if (n_.confirmed > 0) stop(status, reason);
    cancel(line);
  }

 private:
  Json& state_;
  const std::string& key_;
  const ProgressNumbers& n_;
};

// One split pass from the event re-read to the commit.
After split_pass(WebSocket& ws, PendingEventQueue* pending, Json& state, const GameRecord& game, const Json& rule,
                 const Json& verified, const Json* context, const std::string& key, double requested) {
  const std::string phase = qiv::json::member_text(rule, "phase");
  const std::string market = qiv::json::member_text(rule, "market");
  const Json event = event_entry(state, key);
  const ProgressNumbers n = _progress_numbers(event, requested);
  const std::string status = qiv::json::member_text(event, "status");
  if (is_terminal(status)) return After::kEnd;
  if (status == "ATTEMPTING") {
    // An attempt still in flight is settled against today's wagers, never re-sent.
    const std::string settled = reconcile_pending_attempt(ws, pending, state, key);
    // A settled attempt that is terminal or still ATTEMPTING ends this execution; any other
    // settled status lets the next pass decide.
    return is_terminal(settled) || settled == "ATTEMPTING" ? After::kEnd : After::kNextPass;
  }
  // A confirmed amount within the tolerance of the target is written as FILLED, with the target as
  // the confirmed amount.
  if (n.confirmed >= n.target - kAmountTolerance) {
    _mark_progress(state, key, n.target, n.target, "FILLED", Json{{"pending_attempt", nullptr}});
    return After::kEnd;
  }
  if (is_retry_status(status)) {
    // A retry status still inside its wait ends the execution, leaving the rule to be tried on a
    // later call.
    if (const auto wait = _event_retry_wait(state, key); wait && *wait > 0) return After::kEnd;
  }
  Pass pass(state, key, n);

  // Re-reads the rule from disk, so an edit, disable or deletion made since the rule list was
  // built stops the split before any bet.
  const CurrentRule reread = load_current_active_rule(rule);
  if (std::holds_alternative<RulesUnreadable>(reread))
    pass.stop_or_cancel("STOPPED_RULE_NO_LONGER_MATCHES", "当前无法安全读取最新规则文件",
                        "[最终复核] 当前无法安全读取最新规则文件，取消本笔；不会按旧规则下注。");
  if (std::holds_alternative<RuleGone>(reread)) pass.stop("STOPPED_RULE_NO_LONGER_MATCHES", "规则已被删除、停用或变为无效");
  const Json current = std::get<Json>(reread);
  if (qiv::json::member_text(current, "phase") != phase || qiv::json::member_text(current, "market") != market)
    pass.stop("STOPPED_RULE_NO_LONGER_MATCHES", "规则阶段或市场已经变化");
  const std::optional<double> current_target = stake_number(current);
  // A target that can no longer be read, or that differs from the event's target, stops the event
  // instead of betting a new amount.
  if (!current_target || differs(*current_target, n.target))
    pass.stop("STOPPED_RULE_NO_LONGER_MATCHES", "规则目标金额已经变化");
  if (!unstarted_scope_matches(state, game, current))
    pass.stop("STOPPED_RULE_NO_LONGER_MATCHES", "比赛不在规则启用时锁定的未开赛名单中");

  std::vector<GameRecord> games;
  try {
    // Browser recovery is rethrown to the caller; any other failure stops or cancels the split.
    games = phase == "live" ? b::fetch_live_games(ws, pending) : b::fetch_prematch_games(ws, pending);
  } catch (const BrowserRecoveryNeeded&) {
    throw;
  } catch (const std::exception& e) {
    pass.stop_or_cancel("STOPPED_MARKET_UNAVAILABLE", "最新比赛列表读取失败：" + kind_name(e),
                        std::string("[最终复核] 最新比赛列表读取失败：") + e.what());
  }
  if (phase == "live") {
    // Live games get the stored half-time and initial-total snapshots before the rule is matched
    // against them.
    capture_halftime_score_snapshots(state, games);
    attach_halftime_score_snapshots(state, games);
    attach_live_initial_total_snapshots(state, games);
  }
  const GameRecord* found = b::find_game(games, Json(game.gid));
  // same_gid counts games sharing the gid and is used only in the minute-recheck log.
  const int same_gid = static_cast<int>(
      std::count_if(games.begin(), games.end(), [&](const GameRecord& g) { return g.gid == game.gid; }));
  if (found) log_minute_recheck_diagnostic("最终复核", *found, current, same_gid);
  if (!found) pass.stop("STOPPED_MARKET_UNAVAILABLE", "比赛或盘口已不可用");
  const GameRecord latest = *found;
  // A rule whose time window has passed finishes the event here instead of being matched.
  if (terminate_rule_window_exited_event(state, key, latest, current)) return After::kEnd;

  Json trace = nullptr;
  b::RuleVerdict verdict;
  // Target rules are matched with a condition trace for the diagnostics log; all other rules use
  // the plain base match.
  if (_is_target_rule_diag(current)) {
    RuleDiagMatch m = _rule_match_with_diag(latest, current);
    verdict = m.verdict;
    trace = m.trace;
  } else {
    verdict = b::rule_match(latest, current);
  }
  if (verdict.verdict != "MATCH") {
    RuleDiagOptions diag;
    diag.final_match = false;
    diag.skip_reason = "FINAL_RECHECK_FAILED";
    _emit_rule_diag(current, latest, verdict.verdict, verdict.reason, trace, diag);
    pass.stop_or_cancel("STOPPED_RULE_NO_LONGER_MATCHES", verdict.verdict + ": " + verdict.reason,
                        "[最终复核] " + verdict.verdict + ": " + verdict.reason + "，取消本笔。");
  }

  const bool live = phase == "live";
  std::string side, wtype, label = live ? "滚球" : "赛前";
  Json profile = nullptr;
  if (market == "handicap") {
    // The side must resolve to H or C; anything else means the direction is unknown.
    side = b::resolve_side(latest, current);
    if (side != "H" && side != "C") pass.stop("STOPPED_MARKET_UNAVAILABLE", "无法确定主/客下注方向");
    wtype = live ? "RE" : "R";
    label += "让球";
  } else {
    const std::string target = qiv::json::member_text(current, "bet_target");
    // A totals bet needs a verified profile for this phase and target; the profile supplies the
    // side and the expected rtype.
    profile = expected_total_profile(phase, target, verified);
    if (profile.is_null()) pass.stop("STOPPED_MARKET_UNAVAILABLE", "当前大小球方向未验证");
    side = qiv::json::member_text(profile, "chose_team");
    wtype = live ? "ROU" : "OU";
    label += target == "O" ? "大球" : "小球";
  }

  QuoteRecord q;
  try {
    q = quote(ws, pending, Json(latest.gid), side, wtype);
  } catch (const BrowserRecoveryNeeded&) {
    throw;
  } catch (const std::exception& e) {
    pass.stop_or_cancel("STOPPED_MARKET_UNAVAILABLE", "FT_order_view失败：" + kind_name(e),
                        std::string("[最终复核] FT_order_view失败：") + e.what());
  }
  const std::string ioratio = qiv::json::member_text(q, "ioratio");
  if (ioratio.empty() || qiv::json::member_text(q, "fast_check").empty())
    pass.stop("STOPPED_MARKET_UNAVAILABLE", "FT_order_view当前不可下注");
  std::string fc = qiv::json::member_text(q, "fast_check");
  std::transform(fc.begin(), fc.end(), fc.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (market == "handicap") {
    // After upper-casing, a live handicap on side H needs an rtype that starts with RE and ends
    // with H, as in REH.
    const bool ok = fc.starts_with(live ? "RE" : "R") && fc.ends_with(side);
    if (!ok) pass.stop("STOPPED_MARKET_UNAVAILABLE", "rtype=" + fc + " 与当前让球市场/方向不一致");
  } else if (fc != qiv::json::member_text(profile, "rtype")) {
    pass.stop("STOPPED_MARKET_UNAVAILABLE", "rtype=" + fc + " 与已验证值不一致");
  }
  if (!quote_line_guard(latest, q, market))
    pass.stop("STOPPED_MARKET_UNAVAILABLE", "最终报价盘口与刚读取主盘口不一致");
  if (!final_odds_guard(current, side, q)) {
    RuleDiagOptions diag;
    diag.final_match = false;
    diag.skip_reason = "FINAL_RECHECK_FAILED";
    diag.pass_overrides = Json{{"odds_pass", false}};
    diag.value_overrides = Json{{"under_odds", qiv::json::member(q, "ioratio")}};
    _emit_rule_diag(current, latest, "NO_MATCH", "最新报价赔率不再符合规则", trace, diag);
    pass.stop_or_cancel("STOPPED_RULE_NO_LONGER_MATCHES", "最新赔率不再符合规则",
                        "[最终复核] 最新赔率 " + ioratio + " 已不满足规则，取消本笔。");
  }
  const AmountLimits limits = server_amount_limits(q);
  if (!limits.first || !limits.second)
    pass.stop("STOPPED_MARKET_UNAVAILABLE", "服务器最大可下注金额 gold_gmax 缺失、无法解析或不大于0");
  const double maximum = *limits.second;
  // The split is the smaller of the remaining amount and the server maximum. With 300 remaining
  // and a maximum of 200, this pass sends 200 and the next pass sends the last 100.
  const double amount = *_amount_number(_clean_amount(std::min(n.remaining, maximum)));
  const AmountCheck check = amount_guard(_clean_amount(amount), q);
  if (!check.ok)
    pass.stop("STOPPED_MARKET_UNAVAILABLE", "剩余金额无法满足服务器允许范围 " + real_text(check.lo) + "～" +
                                                real_text(check.hi));

  // A second rule read just before committing. If the rule changed during quoting, the pass starts
  // over with fresh games and a fresh quote rather than betting on the old reading.
  const CurrentRule newest = load_current_active_rule(current);
  if (std::holds_alternative<RulesUnreadable>(newest))
    pass.stop_or_cancel("STOPPED_RULE_NO_LONGER_MATCHES", "提交前无法安全读取最新规则文件",
                        "[最终复核] 提交前无法安全读取最新规则文件，取消本笔。");
  if (std::holds_alternative<RuleGone>(newest))
    pass.stop("STOPPED_RULE_NO_LONGER_MATCHES", "提交前规则已被删除、停用或变为无效");
  if (std::get<Json>(newest) != current) {
    print_line("[重新报价] 检测到规则刚刚变化，重新读取比赛与报价。");
    return After::kNextPass;
  }
  const Split split{key,  phase, market, n,    rule, context, latest, current, trace,
                    side, wtype, label,  q,    fc,   maximum, amount};
  return commit_split(ws, pending, state, split);
}

}  // namespace

void execute_market_direct(WebSocket& ws, PendingEventQueue* pending, Json& state, const GameRecord& game,
                           const Json& rule, const Json& verified, const Json* cross_rule_context) {
  const std::string phase = qiv::json::member_text(rule, "phase");
  const std::string market = qiv::json::member_text(rule, "market");
  // Identifies this rule's event on this game within the state.
  const std::string key = event_state_key(state, rule, Json(game.gid));
  double requested = 0;
  try {
    // An invalid stake prints a stop line and leaves the state unwritten.
    requested = *_amount_number(format_stake(rule));
  } catch (const StakeError& e) {
    print_line(std::string("[拆单停止] 规则目标金额无效：") + e.what());
    return;
  }
  const Json event = event_entry(state, key);
  if (!qiv::json::is_empty_value(event)) {
    const std::optional<double> saved = _amount_number(qiv::json::member(event, "target_amount"));
    // An attempt left in flight is settled before anything else of the event is decided.
    if (qiv::json::member_text(event, "status") == "ATTEMPTING") {
      // An attempt left in flight from an earlier pass or run is settled first; a terminal outcome
      // ends the execution here.
      if (is_terminal(reconcile_pending_attempt(ws, pending, state, key))) return;
    }
    const Json current = event_entry(state, key);
    // A saved target that differs from the rule's stake stops the event at the saved target,
    // keeping its confirmed amount.
    if (saved && differs(*saved, requested)) {
      const ProgressNumbers n = _progress_numbers(current, *saved);
      _stop_split(state, key, *saved, n.confirmed, "STOPPED_RULE_NO_LONGER_MATCHES", "规则目标金额已经变化");
      return;
    }
    // An event without a saved target gets the requested target written. Its status is kept, with
    // PENDING when empty, and its split count is kept too.
    if (!saved) {
      const ProgressNumbers n = _progress_numbers(current, requested);
      std::string status = qiv::json::member_text(current, "status");
      if (status.empty()) status = "PENDING";
      const auto count = _amount_number(qiv::json::member(current, "split_order_count"));
      _mark_progress(state, key, requested, n.confirmed, status,
                     Json{{"phase", phase},
                          {"market", market},
                          {"gid", game.gid},
                          {"split_order_count", count ? static_cast<int>(*count) : 0}});
    }
  } else {
    // A new event starts as PENDING with nothing confirmed and no pending attempt.
    _mark_progress(state, key, requested, 0, "PENDING",
                   Json{{"phase", phase},
                        {"market", market},
                        {"gid", game.gid},
                        {"split_order_count", 0},
                        {"pending_attempt", nullptr}});
  }
  // Each iteration is one split pass. A partial fill or a rule change leads to another pass; every
  // other outcome ends the loop.
  for (;;) {
    try {
      if (split_pass(ws, pending, state, game, rule, verified, cross_rule_context, key, requested) == After::kEnd)
        return;
    } catch (const PassEnd&) {
      return;
    }
  }
}

}  // namespace qiv_rule_runner_v3_5_auto
