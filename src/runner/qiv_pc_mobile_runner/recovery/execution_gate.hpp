#pragma once
// Opening the execution gate of a page target adopted by a target recovery: only after
// the login on it was verified and the attempts in flight were reconciled (both done by
// the caller), when no bet is still being submitted, and after two read-only market
// reads in a row on the same target generation.
#include "qiv_pc_mobile_runner/runner_slots.hpp"

namespace qiv_pc_mobile_runner {

// False at once, reading nothing, when no gate is pending for `ws`'s generation (an
// older generation closes `ws` and throws PCPageTargetGenerationChanged). Otherwise
// PCPageTargetGateClosed while attempts are still in flight or when a health read fails
// (target-health errors pass out unchanged); on success the gate is opened, the
// "EXECUTION_GATE=OPEN" line printed and true returned.
bool _verify_target_recovery_before_gate_open(WebSocket& ws, PendingEventQueue* pending, Json& state);

}  // namespace qiv_pc_mobile_runner
