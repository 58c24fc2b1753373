#pragma once
// Why a login page is not ready: the few network facts that tell a slow login page from
// one whose loads failed, folded from CDP network events the runner already received
// into the page target's tracker, and the flat diagnostic record and line built from
// them and the page snapshot. Nothing here sends a CDP command; only event names,
// request ids, resource types, frame ids, safe URLs and error texts are kept.
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr std::size_t PC_NETWORK_SEEN_MAX = 512;
inline constexpr std::size_t PC_NETWORK_SEEN_KEEP = 256;
inline constexpr std::size_t PC_NETWORK_REQUESTS_MAX = 256;
inline constexpr std::size_t PC_NETWORK_REQUESTS_KEEP = 128;
inline constexpr long long PC_NETWORK_ERROR_TEXT_LIMIT = 160;

// Folds the messages (read only; none is removed) into the tracker: each
// (method, requestId) once; a site "Document" request clears the failure; a failed
// document or login resource load of the site, or one failing with a connection error,
// sets it.
void _pc_collect_login_network_diagnostics(const qiv_single_bet_test_v1_5::PendingEventQueue& pending,
                                           PCLoginPageTracker& tracker);
void _pc_collect_login_network_diagnostics(const std::vector<qiv::Json>& messages, PCLoginPageTracker& tracker);

// The flat diagnostic keys of a snapshot and the tracker: login_page_ready_state,
// login_frame_count, login_frame_urls, login_frame_ready_state, login_input_found,
// password_input_found, login_button_found, login_button_hittest,
// loading_overlay_visible, network_failure, network_error_text.
qiv::Json _pc_login_page_diagnostics(const qiv::Json& top, const PCLoginPageTracker& tracker);

// A copy of `result` with every key of `diagnostics` set on it.
qiv::Json _pc_with_login_page_diagnostics(const qiv::Json& result, const qiv::Json& diagnostics);

// Prints the "[PC登录页诊断] …" line of a state record carrying the diagnostic keys when
// it differs from the last one printed for the current page target generation (the
// frame count alone is no difference). Peer texts pass console_safe first.
void _pc_log_login_page_diagnostics(const qiv::Json& details, const std::string& recovery_action = "NONE");

}  // namespace qiv_pc_mobile_runner
