#pragma once
// From the dedicated browser to the runner's one page connection: prove the browser and
// its marker, judge the site page targets and the app window, choose and record the one
// target, open its page socket, make the page look like a phone and bind its generation.
// The runner never starts or chooses a browser of its own.
#include <filesystem>
#include <string>

#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// The phone user agent announced on every page connection (the control program starts
// the browser with the same one).
inline constexpr const char* MOBILE_UA =
    "Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/153.0.0.0 Mobile "
    "Safari/537.36";

inline constexpr double PC_PAGE_CONNECT_TIMEOUT_SECONDS = 30;
inline constexpr double PC_EMULATION_TIMEOUT_SECONDS = 8;

// The trusted site page bound: its generation-carrying socket and a new, empty queue.
// Throws what choose_target, the connection or "Network.enable" throw; after a failed
// "Network.enable" the socket is closed and nothing is recorded. Prints the
// "[PC浏览器] ✅ V3 Chrome 身份核验通过：" line.
PageSession connect_page();

// The one target to bind, written into the identity marker. PCPageTargetMissing when
// the health names none.
Json choose_target();

// The verified ChromeIdentity with "target_health" and "app_window_health" added.
// Throws ChromeIdentityError or a PCPageTargetHealthError kind. A page that is only
// starting up ("about:blank") is never accepted: like an app window that cannot be
// proven, it is PCPageTargetMissing "V3 Chrome target存在，但真正App Mode窗口未通过验证。",
// which sends the session recovery to the control program for a new app window.
Json ensure_mobile_chrome();

// Nothing for a usable health; for EMPTY, STALE_MARKER and AMBIGUOUS drops the binding,
// clears the marker's target (when it names one) and throws PCPageTargetMissing,
// PCPageTargetStale or PCPageTargetAmbiguous with the health as details.
void _raise_for_page_target_health(const Json& identity, const Json& health);

Json inspect_mobile_page_target_health(const Json& identity, bool allow_startup_transition = true);
Json inspect_mobile_app_window_health(const Json& identity);

// The marker change that names `target_id` as the bound page, or that clears the
// marker's target for an empty id.
qiv_pc_chrome_identity::MarkerUpdate marker_target_update(const std::string& target_id);

// Device metrics, user agent and touch, each sent on its own (8 s); failures ignored.
void apply_mobile_emulation(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// The browser executable (Windows install folders first, then the search path);
// std::runtime_error "找不到 Google Chrome。请先安装 Chrome。". Not used by the runner.
std::filesystem::path find_chrome();

// The connectable page targets of the dedicated browser (marker and window required).
// Not used by the runner.
Json cdp_targets();

}  // namespace qiv_pc_mobile_runner
