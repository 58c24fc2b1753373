/*
 * Sends one bet request and proves its outcome against today's wagers. submit_once_direct builds
 * the body, fetches it and parses the reply into a ticket id and code; a build, send or parse
 * failure is printed rather than thrown. A baseline holds the wager ids seen before a submit. A
 * later wager is new when its non-empty id is absent from that baseline, and it fits when its gid,
 * amount, bet type and side agree with the order. reconcile reads today's wagers up to
 * kReconcileReads times, with pauses between reads, and stops at the first proven or ambiguous
 * count. submit_once and new_wager_match dispatch through the engine slots of the same name.
 */
#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <iostream>

#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/order_requests.hpp"
#include "qiv_single_bet_test_v1_5/bet_reply.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/sanitize_debug.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/crash_point.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

namespace core = qiv_single_bet_test_v1_5;
namespace b = qiv_rule_runner_v3_3;

// Does not make the line console-safe; callers apply console_safe or site_text to the parts that
// need it.
void print_line(const std::string& line) { std::cout << (line + "\n") << std::flush; }

// Site text for one printed line: masked first, then made safe.
std::string site_text(const std::string& text) { return qiv::console_safe(core::sanitize_debug(text)); }

// A member's text; "" when it is absent or holds no value.
std::string value_text(const Json& record, std::string_view name) {
  // Uses text_of, so numeric members compare as text, e.g. a gid of 123 reads as "123".
  return qiv::json::text_of(qiv::json::member(record, name));
}

// A wager without an id is never new, so it can never be counted as proof.
bool is_new(const WagerRecord& wager, const std::set<std::string>& baseline) {
  const std::string id = core::wager_id(wager);
  return !id.empty() && !baseline.count(id);
}

// One search: six reads of today's wagers, each counted for the submit.
WagerSearch search_wagers(WebSocket& ws, PendingEventQueue* pending, const std::set<std::string>& baseline,
                          const core::CountedWagers& counted, const std::function<bool(const WagerRecord&)>& fits,
                          std::string_view ticket_id) {
  // history_checked turns true at the first successful read, even if nothing is found afterwards.
  WagerSearch out;
  for (int i = 1; i <= kReconcileReads; ++i) {
    try {
      const std::vector<WagerRecord> wagers = b::today_wagers(ws, pending);
      out.history_checked = true;
      const core::WagerCount count = core::count_new_wagers(wagers, baseline, counted, fits, ticket_id);
      out.wager = count.proven;
      out.several = count.ambiguous;
      if (out.several) out.several_ids = count.seen_ids();
      // Stops at the first read that proves one wager or finds several.
      if (out.wager || out.several) return out;
    } catch (const BrowserRecoveryNeeded&) {
      throw;
    } catch (const std::exception& e) {
      print_line("[查单 " + std::to_string(i) + "/" + std::to_string(kReconcileReads) +
                 "] 失败：" + qiv::console_safe(e.what()));
    }
    // No pause follows the last read, so N reads give N-1 pauses.
    if (i == kReconcileReads) break;
    qiv::crash_point("between_proof_reads");
    qiv::default_clock().sleep_for(std::chrono::milliseconds(kReconcilePauseMillis));
  }
  return out;
}

}  // namespace

// Wagers without an id are left out. A failed read throws to the caller, so no submit proceeds on
// a missing baseline.
std::set<std::string> baseline_ids(WebSocket& ws, PendingEventQueue* pending) {
  std::set<std::string> ids;
  for (const WagerRecord& w : b::today_wagers(ws, pending)) {
    std::string id = core::wager_id(w);
    if (!id.empty()) ids.insert(std::move(id));
  }
  return ids;
}

SubmitResult submit_once_direct(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                                const Json& stake, const QuoteRecord& quote, std::string_view wtype, bool is_rb,
                                std::string_view label) {
  // The label is made console-safe before it is used in every line of this submit.
  const std::string tag = "[" + qiv::console_safe(label) + " FT_bet] ";
  std::string raw;
  Json parsed = Json::object();
  // If building, sending or parsing throws, raw and parsed keep what they held, and the result
  // fields may be empty.
  try {
    const BetBody body = bet_body(gid, side, stake, quote, wtype, is_rb);
    qiv::crash_point("bet_sending");
    raw = core::page_fetch(ws, pending, body.body, kBetFetchSeconds);
    parsed = core::parse_bet_response(raw);
  } catch (const std::exception& e) {
    print_line(tag + "提交结果不确定：" + qiv::console_safe(e.what()));
  }
  // This crash point is reached whether or not the send succeeded.
  qiv::crash_point("bet_replied");
  SubmitResult result{value_text(parsed, "ticket_id"), value_text(parsed, "code")};
  print_line(tag + "code=" + (result.code.empty() ? std::string("-") : site_text(result.code)) + " | " +
             (result.ticket_id.empty() ? std::string("没有 ticket_id") : "ticket_id=" + site_text(result.ticket_id)));
  // The raw reply is shown only when one came back without a ticket id. It is masked first, then
  // cut to kRawExcerptCodePoints code points.
  if (!raw.empty() && result.ticket_id.empty()) {
    print_line("[原始返回-已脱敏] " +
               qiv::console_safe(qiv::text::slice(core::sanitize_debug(raw), 0, kRawExcerptCodePoints)));
  }
  return result;
}

bool wager_fits_order(const WagerRecord& w, const Json& gid, const Json& stake, std::string_view expected_wtype,
                      std::string_view expected_type) {
  // The gid is compared by its text form.
  if (value_text(w, "gid") != qiv::json::text_of(gid)) return false;
  const std::optional<double> amount = _amount_number(stake);
  const std::optional<double> gold = _amount_number(qiv::json::member(w, "gold"));
  // An unreadable stake or gold never fits.
  if (!gold || !amount || std::fabs(*gold - *amount) > kAmountTolerance) return false;
  // bet_wtype is preferred, with wtype as fallback. The value is upper-cased, so "r" matches an
  // expected "R", and an empty bet type or side is accepted.
  std::string wt = value_text(w, "bet_wtype");
  if (wt.empty()) wt = value_text(w, "wtype");
  wt = qiv::text::upper(wt);
  if (!wt.empty() && wt != expected_wtype) return false;
  const std::string typ = qiv::text::upper(value_text(w, "type"));
  return typ.empty() || typ == expected_type;
}

std::vector<WagerRecord> new_wager_candidates(const std::vector<WagerRecord>& after,
                                              const std::set<std::string>& baseline, const Json& gid,
                                              const Json& stake, std::string_view expected_wtype,
                                              std::string_view expected_type) {
  std::vector<WagerRecord> kept;
  for (const WagerRecord& w : after)
    if (is_new(w, baseline) && wager_fits_order(w, gid, stake, expected_wtype, expected_type)) kept.push_back(w);
  return kept;
}

std::optional<WagerRecord> new_wager_match_direct(const std::vector<WagerRecord>& after,
                                                  const std::set<std::string>& baseline, const Json& gid,
                                                  const Json& stake, std::string_view expected_wtype,
                                                  std::string_view expected_type) {
  std::vector<WagerRecord> kept = new_wager_candidates(after, baseline, gid, stake, expected_wtype, expected_type);
  // Exactly one candidate is required. With zero or two candidates, no match is returned.
  if (kept.size() != 1) return std::nullopt;
  return std::move(kept.front());
}

SubmitResult submit_once(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                         const Json& stake, const QuoteRecord& quote, std::string_view wtype, bool is_rb,
                         std::string_view label) {
  // Goes through the replaceable slot so the submit can be swapped without changing callers.
  return qiv_rule_runner_v3_5_auto::submit_once().get()(ws, pending, gid, side, stake, quote, wtype, is_rb, label);
}

std::optional<WagerRecord> new_wager_match(const std::vector<WagerRecord>& after,
                                           const std::set<std::string>& baseline, const Json& gid,
                                           const Json& stake, std::string_view expected_wtype,
                                           std::string_view expected_type) {
  return qiv_rule_runner_v3_5_auto::new_wager_match().get()(after, baseline, gid, stake, expected_wtype,
                                                            expected_type);
}

WagerSearch reconcile(WebSocket& ws, PendingEventQueue* pending, const std::set<std::string>& baseline,
                      const Json& gid, const Json& stake, std::string_view wtype, std::string_view etype,
                      std::string_view ticket_id, const core::CountedWagers& counted) {
  // The lambda captures gid and stake by reference and is used only within the search call below.
  const auto fits = [&gid, &stake, wtype, etype](const WagerRecord& w) {
    return wager_fits_order(w, gid, stake, wtype, etype);
  };
  return search_wagers(ws, pending, baseline, counted, fits, ticket_id);
}

WagerSearch reconcile_no_ticket_with_certainty(WebSocket& ws, PendingEventQueue* pending,
                                               const std::set<std::string>& baseline, const Json& gid,
                                               const Json& stake, std::string_view wtype, std::string_view etype,
                                               const core::CountedWagers& counted) {
  // Passes an empty ticket id, so the count has no receipt to tie a wager to.
  return reconcile(ws, pending, baseline, gid, stake, wtype, etype, {}, counted);
}

}  // namespace qiv_rule_runner_v3_5_auto
