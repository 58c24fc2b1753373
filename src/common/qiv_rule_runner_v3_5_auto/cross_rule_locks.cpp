/*
 * Keeps one lock per group in the state's cross_rule_locks map, so that a single rule's event owns
 * a game, phase and market while its order is in progress. A lock's effective status is its owner
 * event's status in the ledger when that is set, else the status saved in the lock. Protected
 * statuses keep the group exclusive, and safe-release statuses free it. cross_rule_lock_allows
 * only reads. claim_cross_rule_lock checks the claimant, asks allows, removes a finished foreign
 * lock and writes its own, saving the state after each change. A malformed part refuses the
 * operation and prints one diagnostic line.
 */
#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"

#include <iostream>

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

// A value as stripped text; "" for a missing, null or false value.
std::string id_text(const Json& v) { return qiv::text::strip(qiv::json::text_of(v)); }
std::string field_text(const Json& record, std::string_view name) { return id_text(qiv::json::member(record, name)); }

bool is_protected(std::string_view s) { return status_in(_CROSS_RULE_LOCK_PROTECTED_EVENT_STATUSES, s); }
bool is_safe_release(std::string_view s) { return status_in(_CROSS_RULE_LOCK_SAFE_RELEASE_EVENT_STATUSES, s); }

struct Identity {
  std::string group_key, owner_rule_id, rule_event_key;
};

// All three parts are stripped; if any is empty the claim is refused, and the line shows "-" when
// the group key is the empty one.
std::optional<Identity> identity(const Json& group_key, const Json& owner_rule_id, const Json& rule_event_key) {
  Identity id{id_text(group_key), id_text(owner_rule_id), id_text(rule_event_key)};
  if (id.group_key.empty() || id.owner_rule_id.empty() || id.rule_event_key.empty()) {
    _cross_rule_lock_diagnostic(id.group_key.empty() ? "-" : id.group_key, "claim_identity_missing");
    return std::nullopt;
  }
  return id;
}

// The state's events: a null value for none; nullptr (line printed) when not a map.
const Json* events_of(const Json& state, std::string_view group_key) {
  // A missing or null events member yields this null value, which lookups treat as holding no
  // event; events of any other non-map kind are refused.
  static const Json none;
  const Json* events = qiv::json::find_member(state, "events");
  if (!events || events->is_null()) return &none;
  if (!events->is_object()) {
    _cross_rule_lock_diagnostic(group_key, "events_not_object");
    return nullptr;
  }
  return events;
}

const Json* lock_of(const Json* map, const std::string& group_key) {
  if (!map) return nullptr;
  return qiv::json::find_member(*map, group_key);
}

}  // namespace

void _cross_rule_lock_diagnostic(std::string_view group_key, std::string_view reason) {
  // The group key is cut by text::slice to its first 120, and the whole line is made console-safe
  // before printing.
  std::cout << (qiv::console_safe("[跨规则锁] group=" + qiv::text::slice(group_key, 0, 120) + "；拒绝操作；reason=" +
                                  std::string(reason)) +
                "\n")
            << std::flush;
}

const Json* _cross_rule_lock_map(const Json& state) {
  // A missing map reads as this shared empty object. A state that is not a map, or a
  // cross_rule_locks of another kind, gives nullptr and a line.
  static const Json empty = Json::object();
  if (!state.is_object()) {
    _cross_rule_lock_diagnostic("-", "state_not_object");
    return nullptr;
  }
  const Json* map = qiv::json::find_member(state, "cross_rule_locks");
  if (!map) return &empty;
  if (map->is_object()) return map;
  _cross_rule_lock_diagnostic("-", "cross_rule_locks_not_object");
  return nullptr;
}

Json* _cross_rule_lock_map(Json& state, bool create) {
  const Json* found = _cross_rule_lock_map(static_cast<const Json&>(state));
  if (!found) return nullptr;
  // The map is created only when create is true; otherwise a missing map stays missing.
  if (!state.contains("cross_rule_locks")) {
    if (!create) return const_cast<Json*>(found);  // the detached empty map; callers never write it
    state["cross_rule_locks"] = Json::object();
  }
  return &state["cross_rule_locks"];
}

bool _valid_cross_rule_lock_record(std::string_view group_key, const Json& lock) {
  if (!lock.is_object()) {
    _cross_rule_lock_diagnostic(group_key, "lock_not_object");
    return false;
  }
  // All four fields must be non-empty after stripping; the first one that is empty refuses the
  // lock.
  for (const char* name : {"owner_rule_id", "rule_event_key", "status", "updated_at"}) {
    if (field_text(lock, name).empty()) {
      _cross_rule_lock_diagnostic(group_key, "lock_required_field_missing");
      return false;
    }
  }
  return true;
}

std::optional<std::string> _cross_rule_lock_effective_status(const Json& state, std::string_view group_key,
                                                             const Json& lock) {
  if (!_valid_cross_rule_lock_record(group_key, lock)) return std::nullopt;
  const Json* events = events_of(state, group_key);
  if (!events) return std::nullopt;
  const Json* owner = qiv::json::find_member(*events, qiv::json::text_of(qiv::json::member(lock, "rule_event_key")));
  // The owner has no ledger entry, so the status saved in the lock stands.
  if (!owner) return field_text(lock, "status");
  if (!owner->is_object()) {
    _cross_rule_lock_diagnostic(group_key, "owner_event_not_object");
    return std::nullopt;
  }
  const std::string status = field_text(*owner, "status");
  // The ledger takes precedence when it has a status: a lock saved as PENDING whose owner event
  // now reads FILLED counts as FILLED.
  return status.empty() ? field_text(lock, "status") : status;
}

std::optional<std::string> _claimant_event_status(const Json& state, std::string_view group_key,
                                                  std::string_view rule_event_key) {
  const Json* events = events_of(state, group_key);
  if (!events) return std::nullopt;
  const Json* own = qiv::json::find_member(*events, rule_event_key);
  // Having no own event yet gives "", which claim treats as a new order.
  if (!own) return std::string();
  if (!own->is_object()) {
    _cross_rule_lock_diagnostic(group_key, "claimant_event_not_object");
    return std::nullopt;
  }
  return field_text(*own, "status");
}

bool cross_rule_lock_allows(const Json& state, const Json& group_key, const Json& owner_rule_id,
                            const Json& rule_event_key) {
  const std::optional<Identity> id = identity(group_key, owner_rule_id, rule_event_key);
  if (!id) return false;
  const Json* map = _cross_rule_lock_map(state);
  if (!map) return false;
  const Json* lock = lock_of(map, id->group_key);
  if (!lock) return true;
  if (!_valid_cross_rule_lock_record(id->group_key, *lock)) return false;
  // The owner itself is allowed only with the same event key; another event of the same rule in
  // this group is refused.
  if (qiv::json::member_text(*lock, "owner_rule_id") == id->owner_rule_id) {
    if (qiv::json::member_text(*lock, "rule_event_key") != id->rule_event_key) {
      _cross_rule_lock_diagnostic(id->group_key, "same_owner_event_key_mismatch");
      return false;
    }
    return true;
  }
  const std::optional<std::string> status = _cross_rule_lock_effective_status(state, id->group_key, *lock);
  // A pending or ambiguous foreign owner refuses without a line, a finished or losing one allows,
  // and any other status refuses with a line.
  if (status && is_protected(*status)) return false;
  if (status && is_safe_release(*status)) return true;
  _cross_rule_lock_diagnostic(id->group_key, "owner_status_unknown");
  return false;
}

bool release_cross_rule_lock_if_safe(Json& state, const Json& group_key, const std::optional<std::string>& owner_rule_id,
                                     const std::optional<std::string>& rule_event_key, bool safe_no_submit) {
  const std::string key = id_text(group_key);
  // With create false and no map, the lookup below finds no lock, so nothing is written.
  Json* map = _cross_rule_lock_map(state, false);
  if (!map || key.empty()) return false;
  const Json* lock = lock_of(map, key);
  if (!lock || !_valid_cross_rule_lock_record(key, *lock)) return false;
  // The optional owner and event filters remove the lock only if it still belongs to the one the
  // caller names.
  if (owner_rule_id && qiv::json::member_text(*lock, "owner_rule_id") != *owner_rule_id) return false;
  if (rule_event_key && qiv::json::member_text(*lock, "rule_event_key") != *rule_event_key) return false;
  const std::optional<std::string> status = _cross_rule_lock_effective_status(state, key, *lock);
  // safe_no_submit additionally releases an owner whose status is still PENDING.
  const bool safe = status && (is_safe_release(*status) || (safe_no_submit && *status == "PENDING"));
  if (!safe) return false;
  // The state is saved only when a lock is actually erased.
  map->erase(key);
  b::save_state(state);
  return true;
}

bool claim_cross_rule_lock(Json& state, const Json& group_key, const Json& owner_rule_id, const Json& rule_event_key) {
  const std::optional<Identity> id = identity(group_key, owner_rule_id, rule_event_key);
  if (!id) return false;
  const std::optional<std::string> claimant = _claimant_event_status(state, id->group_key, id->rule_event_key);
  if (!claimant) return false;
  // Only an empty or protected claimant status gets past these three checks: losers, finished
  // events and unknown statuses cannot own a lock.
  if (status_in(_CROSS_RULE_TERMINAL_EVENT_STATUSES, *claimant)) {
    _cross_rule_lock_diagnostic(id->group_key, "loser_event_cannot_own_lock");
    return false;
  }
  if (is_safe_release(*claimant)) {
    _cross_rule_lock_diagnostic(id->group_key, "finished_event_cannot_claim_lock");
    return false;
  }
  if (!claimant->empty() && !is_protected(*claimant)) {
    _cross_rule_lock_diagnostic(id->group_key, "claimant_status_unknown");
    return false;
  }
  if (!cross_rule_lock_allows(state, id->group_key, id->owner_rule_id, id->rule_event_key)) return false;
  Json* map = _cross_rule_lock_map(state, false);
  if (!map) return false;
  // Same owner: allows has already matched the event key. The lock's status is refreshed to the
  // claimant's (or kept when the claimant has none), and the state is saved only when it changes.
  if (Json* existing = map->contains(id->group_key) ? &(*map)[id->group_key] : nullptr) {
    if (qiv::json::member_text(*existing, "owner_rule_id") == id->owner_rule_id) {
      const std::string desired = claimant->empty() ? qiv::json::member_text(*existing, "status") : *claimant;
      if (qiv::json::member_text(*existing, "status") != desired) {
        (*existing)["status"] = desired;
        (*existing)["updated_at"] = qiv::local_time_text();
        b::save_state(state);
      }
      return true;
    }
    const std::string old_owner = qiv::json::member_text(*existing, "owner_rule_id");
    const std::string old_event = qiv::json::member_text(*existing, "rule_event_key");
    // A foreign lock must first be released as safe, matched by its own owner and event key;
    // otherwise the claim fails.
    if (!release_cross_rule_lock_if_safe(state, id->group_key, old_owner, old_event)) return false;
  }
  // Fetched again with create true: the release may have erased the entry `existing` pointed to,
  // and a missing map must now be made.
  map = _cross_rule_lock_map(state, true);
  if (!map) return false;
  (*map)[id->group_key] = Json{{"owner_rule_id", id->owner_rule_id},
                               {"rule_event_key", id->rule_event_key},
                               {"status", claimant->empty() ? std::string("PENDING") : *claimant},
                               {"updated_at", qiv::local_time_text()}};
  // A new lock starts at PENDING when the claimant has no event yet.
  b::save_state(state);
  return true;
}

}  // namespace qiv_rule_runner_v3_5_auto
