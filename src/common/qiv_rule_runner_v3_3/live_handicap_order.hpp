#pragma once
// The engine module's older way of turning one rule hit into one real bet: a live
// football bet on the main handicap line, at most once per rule and game, never
// repeated in any form. Only the module's console runner uses it.
//
// Every check is made again on fresh site data; the event "<rule id>:<gid>" is written
// "attempting" (and saved to disk) before the one FT_bet, then "ticket_returned",
// "submitted", "submitted_found_history" or "uncertain_locked". An event of the rule
// and game that already exists, in any status, blocks the order.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// Whole pauses and reads of the reconciliation.
inline constexpr int kReconcileReads = 6;
inline constexpr int kReconcilePauseMs = 2000;
inline constexpr double kBetFetchSeconds = 20;

// The rule's stake as the order uses it: a whole number as an integer (50.0 -> 50),
// else the real number; a text is read as a number. Throws std::invalid_argument for
// a missing stake or one that is no number.
qiv::Json stake_value(const qiv::Json& rule);

// The event key of a rule and a game: "<rule id>:<gid>".
std::string event_key(const qiv::Json& rule, const qiv::Json& gid);

// Whether a rule is armed for real orders: `execution.real_allowed` set and
// `once_per_match` true (true when absent). A rule that may fire again on one game is
// only watched.
bool rule_real_executable(const qiv::Json& rule);

// One FT_bet, never repeated: (ticket_id, code), either possibly empty. A failed POST
// or unreadable reply prints "[FT_bet] 提交结果不确定：…" and gives empty texts.
std::pair<std::string, std::string> submit_once(qiv::platform::WebSocket& ws,
                                                qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                                const qiv::Json& gid, const std::string& side,
                                                const qiv::Json& stake, const qiv_single_bet_test_v1_5::QuoteRecord& quote);

// What the reads of today's wagers after one submit proved.
struct SubmitProof {
  std::optional<qiv_single_bet_test_v1_5::WagerRecord> wager;  // the one new wager of the submit
  bool ambiguous = false;                                       // wagers that cannot be told apart
  std::vector<std::string> seen_ids;                            // their ids
};

// Up to six reads of today's wagers, 2 s apart, each counted (count_new_wagers):
// every new wager that matches the order (matching_new_wagers) or holds the ticket.
// Stops at the one wager that proves the submit (agreeing with the ticket when there
// is one) or at wagers that cannot be told apart; a failed read counts as a miss.
SubmitProof reconcile_without_retry(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
    const std::set<std::string>& baseline_ids, const qiv::Json& gid, const std::string& side, const qiv::Json& stake,
    const std::string& ticket_id = "");

// Re-reads the game, the verdict, the side, the quote, the odds conditions, the giver,
// the line, the stake limits (quote_stake_limits only) and today's wagers; then marks
// "attempting", submits once and records the outcome. A stop before the mark writes
// nothing. Failures that the steps do not handle (live read, a save, the stake)
// reach the caller; none of them after the mark ever leads to a second FT_bet.
void execute_live_handicap(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                           qiv::Json& state, const GameRecord& game, const qiv::Json& rule);

}  // namespace qiv_rule_runner_v3_3
