#pragma once
// The event ledger's keys and read-only predicates. One entry of the state document's
// `events` map per rule, game, phase and market ("R1:G7:live:handicap"); entries that
// the older engine wrote per rule and game ("R1:G7") keep being used, so a rule never
// bets again where an older entry shows it already has. All pure reads: a missing
// `events` map, entry or status reads as empty, and anything unrecognised blocks.
#include <optional>
#include <string>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// Status groups the predicates use (the split sets are in constants.hpp).
bool is_success_status(std::string_view status);  // "ticket_returned", "submitted", "submitted_found_history", "FILLED"
bool is_retry_status(std::string_view status);    // "definite_rejected_retryable", "CONFIRMED_REJECTED"
bool is_resume_status(std::string_view status);   // "ATTEMPTING", "PARTIALLY_FILLED"
bool is_open_status(std::string_view status);     // "PENDING", "ATTEMPTING", "PARTIALLY_FILLED"

// rule id, gid, phase and market as text joined by ":" (missing ones empty).
std::string split_event_key(const qiv::Json& rule, const qiv::Json& gid);

// The split key when the state has an entry under it; else the legacy key "id:gid"
// when that one has an entry; else the split key.
std::string event_state_key(const qiv::Json& state, const qiv::Json& rule, const qiv::Json& gid);

// The entry's status text ("" when the entry or its status is missing or empty).
std::string _event_status(const qiv::Json& state, const std::string& state_key);

bool _event_is_success(const qiv::Json& state, const std::string& state_key);

// Seconds still to wait before a rejected entry may be retried (0.0 when due) by the
// default clock; none for an entry whose status is not a retry status. An unreadable
// `retry_after` means due.
std::optional<double> _event_retry_wait(const qiv::Json& state, const std::string& state_key);

// An order to resume ("ATTEMPTING", "PARTIALLY_FILLED") or a retry that is due.
bool event_needs_execution(const qiv::Json& state, const std::string& state_key);

// Whether the entry forbids a new trigger of a once-per-match rule: every existing
// entry does except an open one ("PENDING", "ATTEMPTING", "PARTIALLY_FILLED") and a
// retry that is due. Case matters: the older "attempting" blocks.
bool event_blocks_execution(const qiv::Json& state, const std::string& state_key);

// The entry under `state_key` (a null value when there is none).
const qiv::Json& event_entry(const qiv::Json& state, const std::string& state_key);

}  // namespace qiv_rule_runner_v3_5_auto
