#pragma once
// One bet request and the proof of its outcome against the site's list of today's
// wagers. The bet is sent at most once and nothing here retries it; the reads of
// today's wagers before (the baseline) and after it decide which wager is new. None of
// these writes the state document. Pauses use the default clock.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr double kBetFetchSeconds = 20;        // the bet request's time limit
inline constexpr int kReconcileReads = 6;             // reads of today's wagers per search
inline constexpr int kReconcilePauseMillis = 2000;    // between two reads
inline constexpr std::size_t kRawExcerptCodePoints = 1000;

// The ids of today's wagers (empty ids left out). A failed read reaches the caller:
// nothing may be sent without a baseline.
std::set<std::string> baseline_ids(WebSocket& ws, PendingEventQueue* pending);

// Sends one FT_bet (the bet_body slot's body, one page fetch of 20 s, the bet-reply
// reader) and never throws: any failure prints "[<label> FT_bet] 提交结果不确定：…"
// and leaves what was not received empty. Then prints
// "[<label> FT_bet] code=<code or -> | ticket_id=<id>" (or "没有 ticket_id") and, for a
// reply without ticket id, "[原始返回-已脱敏] " with the first 1000 code points of the
// masked reply. Site text is masked and made safe for one line before it is printed.
// An empty result means the outcome is unknown; it must be proven against today's wagers.
SubmitResult submit_once_direct(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                                const Json& stake, const QuoteRecord& quote, std::string_view wtype, bool is_rb,
                                std::string_view label);

// Whether a wager fits a submit: gid equal as text; gold within 1e-9 of the stake (both read as
// numbers, text included); bet type (`bet_wtype`, else `wtype`, upper-cased) empty or
// equal to expected_wtype; `type` (upper-cased) empty or equal to expected_type.
bool wager_fits_order(const WagerRecord& wager, const Json& gid, const Json& stake, std::string_view expected_wtype,
                      std::string_view expected_type);

// The new wagers of `after` (id not empty and not in the baseline) that fit a submit
// (wager_fits_order), in list order.
std::vector<WagerRecord> new_wager_candidates(const std::vector<WagerRecord>& after,
                                              const std::set<std::string>& baseline, const Json& gid,
                                              const Json& stake, std::string_view expected_wtype,
                                              std::string_view expected_type);

// The one candidate; none when there is none or there are several (several wagers
// that fit equally are never claimed).
std::optional<WagerRecord> new_wager_match_direct(const std::vector<WagerRecord>& after,
                                                  const std::set<std::string>& baseline, const Json& gid,
                                                  const Json& stake, std::string_view expected_wtype,
                                                  std::string_view expected_type);

// Calls through the slots' current values.
SubmitResult submit_once(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                         const Json& stake, const QuoteRecord& quote, std::string_view wtype, bool is_rb,
                         std::string_view label);
std::optional<WagerRecord> new_wager_match(const std::vector<WagerRecord>& after,
                                           const std::set<std::string>& baseline, const Json& gid,
                                           const Json& stake, std::string_view expected_wtype,
                                           std::string_view expected_type);

// The outcome of a search of today's wagers.
struct WagerSearch {
  std::optional<WagerRecord> wager;  // the one new wager of the submit
  bool history_checked = false;      // at least one read gave today's wagers
  bool several = false;              // the wagers seen cannot be told apart: none is claimed
  std::vector<std::string> several_ids;  // the ids of every wager seen then
};

// Up to six reads of today's wagers, 2 s apart, the first at once; a failed read
// prints "[查单 i/6] 失败：<message>" and the search goes on. Each read is counted
// (count_new_wagers): every new wager outside `counted` that fits the submit or holds
// the ticket id. Stops at the first read that proves the one wager (agreeing with the
// ticket when there is one) or that shows wagers which cannot be told apart
// (several). BrowserRecoveryNeeded and the user's interrupt reach the caller; no other
// failure of a read does.
WagerSearch reconcile(WebSocket& ws, PendingEventQueue* pending, const std::set<std::string>& baseline,
                      const Json& gid, const Json& stake, std::string_view wtype, std::string_view etype,
                      std::string_view ticket_id = {},
                      const qiv_single_bet_test_v1_5::CountedWagers& counted = {});

// The same search for a submit without ticket id. wager none with history_checked
// false means no read succeeded: the outcome is unknown and the order must never be
// sent again automatically.
WagerSearch reconcile_no_ticket_with_certainty(WebSocket& ws, PendingEventQueue* pending,
                                               const std::set<std::string>& baseline, const Json& gid,
                                               const Json& stake, std::string_view wtype, std::string_view etype,
                                               const qiv_single_bet_test_v1_5::CountedWagers& counted = {});

}  // namespace qiv_rule_runner_v3_5_auto
