#pragma once
// The controlled reload: the bound site page reloaded once, on a socket of its own, a
// new document proven by its time origin and ready state, and the page classified
// afresh. It proves no login by itself: the caller still has to prove the login again.
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr double PC_UNKNOWN_RELOAD_READY_TIMEOUT_SECONDS = 12;
inline constexpr const char* PC_RELOAD_READINESS_PROBE =
    "({readyState:document.readyState,timeOrigin:Math.round(performance.timeOrigin)})";

// The classification made after the reload with `reload_ready` (a new, complete document
// was seen before the deadline) and `cache_bypassed` (= no_cache) added. The deadline
// without proof is no failure. Failures of the binding, the first probe, the commands
// or the classification pass out; the socket is closed on every way out.
qiv::Json _pc_controlled_reload(bool no_cache);

// _pc_controlled_reload without bypassing the cache: the runner's only form.
qiv::Json _pc_controlled_reload_after_unknown();

}  // namespace qiv_pc_mobile_runner
