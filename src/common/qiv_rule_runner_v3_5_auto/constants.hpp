#pragma once
// The engine module's constants: poll gaps, diagnostics limits, session waits, the
// scope-mode ranks of cross-rule arbitration and the event-status sets of the ledger
// and the cross-rule locks.
#include <array>
#include <string_view>

namespace qiv_rule_runner_v3_5_auto {

inline constexpr int PREMATCH_POLL_SECONDS = 5;
inline constexpr int LIVE_INITIAL_TOTAL_PREGAME_EVIDENCE_MAX_AGE_SECONDS = 120;
inline constexpr int LIVE_INITIAL_TOTAL_CAPTURE_MAX_MINUTE = 2;
inline constexpr int LIVE_INITIAL_TOTAL_MEMORY_LIMIT = 2048;
inline constexpr int DIAG_REPEAT_SECONDS = 30;
inline constexpr int DONE_DIAG_MAX = 3;
inline constexpr int AUTO_LOGIN_SESSION_WAIT = 30;
inline constexpr int DEFINITE_REJECT_RETRY_SECONDS = 5;

// Rule diagnostics log.
inline constexpr std::string_view RULE_DIAG_TARGET_RULE_ID = "买小球_1792258921";
inline constexpr bool RULE_DIAG_ENABLED = true;
inline constexpr int RULE_DIAG_REPEAT_SECONDS = 30;
inline constexpr int RULE_DIAG_CACHE_MAX = 2048;

struct ScopePriority {
  std::string_view mode;
  int rank;  // the more specific, the higher
};
inline constexpr std::array<ScopePriority, 4> _RULE_SCOPE_PRIORITIES = {
    {{"all", 1}, {"league", 2}, {"team", 3}, {"match", 4}}};

// An order still in progress.
inline constexpr std::array<std::string_view, 5> SPLIT_PENDING_STATUSES = {
    "definite_rejected_retryable", "CONFIRMED_REJECTED", "ATTEMPTING", "PENDING", "PARTIALLY_FILLED"};
// Statuses that end a split order for good.
inline constexpr std::array<std::string_view, 4> SPLIT_TERMINAL_STATUSES = {
    "LOCKED_AMBIGUOUS", "STOPPED_RULE_NO_LONGER_MATCHES", "FILLED", "STOPPED_MARKET_UNAVAILABLE"};
// Statuses that a rule-window exit may finish.
inline constexpr std::array<std::string_view, 4> _WINDOW_EXIT_TERMINABLE_STATUSES = {
    "PENDING", "definite_rejected_retryable", "PARTIALLY_FILLED", "CONFIRMED_REJECTED"};
// Statuses that arbitration gives to the losers.
inline constexpr std::array<std::string_view, 3> _CROSS_RULE_TERMINAL_EVENT_STATUSES = {
    "SUPPRESSED_SCOPE_OVERRIDE", "RULE_CONFLICT", "SUPPRESSED_DUPLICATE"};
// Owner statuses that keep a group's cross-rule lock exclusive: the pending statuses
// plus "LOCKED_AMBIGUOUS".
inline constexpr std::array<std::string_view, 6> _CROSS_RULE_LOCK_PROTECTED_EVENT_STATUSES = {
    SPLIT_PENDING_STATUSES[0], SPLIT_PENDING_STATUSES[1], SPLIT_PENDING_STATUSES[2],
    SPLIT_PENDING_STATUSES[3], SPLIT_PENDING_STATUSES[4], "LOCKED_AMBIGUOUS"};
// Owner statuses after which the group's lock may be released: six plus the loser statuses.
inline constexpr std::array<std::string_view, 9> _CROSS_RULE_LOCK_SAFE_RELEASE_EVENT_STATUSES = {
    "FILLED", "STOPPED_RULE_NO_LONGER_MATCHES", "submitted_found_history", "STOPPED_MARKET_UNAVAILABLE",
    "ticket_returned", "submitted", _CROSS_RULE_TERMINAL_EVENT_STATUSES[0],
    _CROSS_RULE_TERMINAL_EVENT_STATUSES[1], _CROSS_RULE_TERMINAL_EVENT_STATUSES[2]};

// Whether a status is one of a set.
template <std::size_t N>
constexpr bool status_in(const std::array<std::string_view, N>& set, std::string_view status) {
  for (std::string_view s : set)
    if (s == status) return true;
  return false;
}

}  // namespace qiv_rule_runner_v3_5_auto
