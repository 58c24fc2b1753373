#pragma once
// Page-target generations and the execution gate.
//
// The generation grows each time a page socket is bound to a target id other than the
// last bound one; a socket of an older generation is closed and refused on its next
// check. After a target recovery adopts a target the gate is marked pending for it; the
// first socket bound to that target ties the gate to its generation, and while the gate
// is pending for a socket no automatic cycle runs on it. Session recovery opens it.
//
// One process-wide state under one plain (non-reentrant) mutex: no function here calls
// another lock-taking one while holding it.
#include <mutex>
#include <string>
#include <vector>

#include "platform/websocket.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// Forgets the binding: closes `ws` (errors ignored) and empties the bound target id.
// Generation counter, last bound id and gate stay. Calls through its slot.
void invalidate_bound_page_target(qiv::platform::WebSocket* ws = nullptr);
// Marks the gate pending for `target_id` (generation 0 until a socket binds it).
void _set_target_gate_pending(const std::string& target_id);
// Records that `ws` is bound to `target_id` and returns its generation.
long long _bind_page_target_generation(qiv::platform::WebSocket& ws, const std::string& target_id);
long long page_target_generation();
// The generation of `ws` when it is current (the counter for no socket or a socket never
// bound); else closes it and throws PCPageTargetGenerationChanged.
long long require_current_page_target_generation(qiv::platform::WebSocket* ws);
// Whether the gate is pending for `ws`'s generation. Calls through its slot.
bool _target_gate_pending_for(qiv::platform::WebSocket* ws);

// The two binding functions that the self-tests replace; each starts with the real one
// and is read at every call of the function above of the same name.
using InvalidateTargetFn = void(qiv::platform::WebSocket* ws);
using GatePendingFn = bool(qiv::platform::WebSocket* ws);
struct TargetBindingSlots {
  TargetBindingSlots();
  qiv::HookSlot<InvalidateTargetFn> invalidate_bound_page_target;
  qiv::HookSlot<GatePendingFn> target_gate_pending_for;
};
TargetBindingSlots& target_binding_slots();
// Opens the gate pending for `ws`'s generation; throws PCPageTargetGenerationChanged
// and changes nothing when it is not pending for that generation.
void _complete_target_recovery_gate(qiv::platform::WebSocket* ws);
// Keys of the events whose order attempt is still in flight ("ATTEMPTING"), in order.
std::vector<std::string> _target_recovery_blocking_events(const qiv::Json& state);

// The runner's other two plain mutexes: one page-target recovery at a time (always taken
// before the binding state's lock), and the per-page login trackers.
std::mutex& _PC_TARGET_RECOVERY_LOCK();
std::mutex& _PC_LOGIN_PAGE_STATE_LOCK();

// The number of the next app-window recovery request: the larger of the last one + 1
// and `floor`, recorded as the last one.
long long _advance_app_recovery_generation(long long floor);

std::string bound_target_id();
void set_bound_target_id(const std::string& target_id);

// Back to the start-of-process state (tests only).
void _reset_target_binding_state();

}  // namespace qiv_pc_mobile_runner
