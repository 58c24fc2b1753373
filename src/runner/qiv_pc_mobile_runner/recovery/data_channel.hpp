#pragma once
// What a failed market read means. A failed read alone is never a lost login: only
// explicit evidence on the page (logged out, login page, kick overlay, maintenance)
// hands the case to the recovery orchestrator; a page that still classifies as logged
// in is retried read-only twice after a short pause; otherwise only the data channel is
// rebuilt and must prove itself with two market reads (or the data proof of the login)
// before AUTO goes on. AUTO is paused throughout: the main loop waits inside these calls.
#include <memory>
#include <string>
#include <array>

#include "qiv_pc_mobile_runner/runner_slots.hpp"

namespace qiv_pc_mobile_runner {

// Pauses before the read-only retries after the first and the second failure in a row.
inline constexpr std::array<int, 2> PC_DATA_RETRY_DELAYS{2, 3};
inline constexpr double PC_DATA_RECOVERY_RETRY_SECONDS = 5;

// A fresh classification of the page; for a classification that fails, the record
// {"state": "UNKNOWN", "reason": "<kind>: <first 120 characters>"}. Never throws an
// ordinary error.
Json _pc_data_failure_details(WebSocket& ws, PendingEventQueue* pending);

// Prints "[数据通道] 状态=DATA_CHANNEL_DEGRADED；第<attempt>次连续失败；分类=…；target=…；
// 网页状态=…；request=…；response=…；HTTP=…".
void _pc_log_data_failure(const std::exception& exc, const Json& details, int attempt);

// Proves the dedicated browser again and binds the trusted page on a new socket; closes
// `old_ws` when it is another object. A page-target failure first invalidates `old_ws`.
PageSession _pc_rebind_data_channel(const std::shared_ptr<PageSocket>& old_ws, const std::string& reason);

// Rounds of rebind, classification and two health reads (or the data proof) until the
// channel is proven, the attempts in flight reconciled; or the orchestrator's answer
// when the page shows an escalation state or the page target failed. No round limit.
PageSession recover_pc_data_channel(std::shared_ptr<PageSocket> old_ws, Json& state, const std::string& reason,
                                    double retry_seconds = PC_DATA_RECOVERY_RETRY_SECONDS);

// The main loop's handling of one data-channel failure, `failure_count` failures in a
// row (1 or more). `recovered` is false only after a read-only retry pause.
DataChannelOutcome handle_pc_data_channel_failure(PageSession session, Json& state, const std::exception& exc,
                                                  int failure_count);

}  // namespace qiv_pc_mobile_runner
