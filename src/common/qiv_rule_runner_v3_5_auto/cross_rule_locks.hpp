#pragma once
// Cross-rule locks: the durable owner of one arbitration group (game, phase, market)
// in the state document's `cross_rule_locks` map, claimed before the owner's first
// order and kept while its event still needs the group. Every doubt fails closed: a
// malformed record, an unknown status or a missing identity refuses and prints one
// "[跨规则锁] group=…；拒绝操作；reason=…" line; nothing is repaired or deleted on doubt.
// Each claim or release that changes the map saves the whole state document at once.
#include <optional>
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// Prints the refusal line (group cut to 120 code points, made safe for one line).
void _cross_rule_lock_diagnostic(std::string_view group_key, std::string_view reason);

// The lock map; nullptr when the state or its map cannot be trusted (line printed).
// Without a stored map: with `create`, an empty map stored in the state (not saved);
// without, an empty map that is not part of the state.
const qiv::Json* _cross_rule_lock_map(const qiv::Json& state);
qiv::Json* _cross_rule_lock_map(qiv::Json& state, bool create);

// A map whose owner_rule_id, rule_event_key, status and updated_at are not blank.
bool _valid_cross_rule_lock_record(std::string_view group_key, const qiv::Json& lock);

// The owner's event status (else the lock's own status); none when the lock or the
// events cannot be trusted.
std::optional<std::string> _cross_rule_lock_effective_status(const qiv::Json& state, std::string_view group_key,
                                                             const qiv::Json& lock);
// The claiming rule's own event status ("" without one); none when untrusted.
std::optional<std::string> _claimant_event_status(const qiv::Json& state, std::string_view group_key,
                                                  std::string_view rule_event_key);

// Whether this rule and event may own the group now. Changes nothing.
bool cross_rule_lock_allows(const qiv::Json& state, const qiv::Json& group_key, const qiv::Json& owner_rule_id,
                            const qiv::Json& rule_event_key);

// Removes the group's lock (and saves) when its owner's event is finished, or, with
// safe_no_submit, still exactly "PENDING". A given owner or event key must be the
// lock's. The owner's event is never touched.
bool release_cross_rule_lock_if_safe(qiv::Json& state, const qiv::Json& group_key,
                                     const std::optional<std::string>& owner_rule_id = std::nullopt,
                                     const std::optional<std::string>& rule_event_key = std::nullopt,
                                     bool safe_no_submit = false);

// Makes this rule and event the group's owner (saved) or refuses. Taking over from a
// finished owner saves twice: without the old lock, then with the new one.
bool claim_cross_rule_lock(qiv::Json& state, const qiv::Json& group_key, const qiv::Json& owner_rule_id,
                           const qiv::Json& rule_event_key);

}  // namespace qiv_rule_runner_v3_5_auto
