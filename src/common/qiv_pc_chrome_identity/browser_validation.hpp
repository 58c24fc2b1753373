#pragma once
// The one gate that turns the listener of the dedicated DevTools port into a trusted
// ChromeIdentity: the dedicated browser (image, port, profile), the expected process,
// the identity marker when demanded, and DevTools endpoints that answer as the browser.
// Every call asks again; a result is a snapshot for immediate use.
//
// A ChromeIdentity is a map with the keys, in this order: pid, process (the
// ProcessIdentity of the listener), browser ("Chrome/..."), protocol,
// browser_websocket_url, targets (copies of the connectable page targets of
// "/json/list", each with "safeUrl" added), marker (the IdentityMarker or null).
#include <optional>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "util/clock.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_chrome_identity {

using qiv::Json;

struct BrowserDemand {
  std::optional<long long> expected_pid = std::nullopt;  // the process the caller launched or adopted
  bool require_marker = false;            // the marker must name this browser and profile
  bool require_window = false;            // with require_marker: its window must be this browser's
};

// Throws ChromeIdentityError naming the first check that failed; refusals of the
// listener and process checks reach the caller as those checks raise them.
// Goes through the replaceable slot below.
Json validate_dedicated_browser(const BrowserDemand& demand = {});
// The real gate; the slot's initial value.
Json validate_dedicated_browser_direct(const BrowserDemand& demand);
qiv::HookSlot<Json(const BrowserDemand&)>& validate_dedicated_browser_slot();

// The first identity that validate_dedicated_browser({expected_pid}) gives within
// `timeout` seconds, trying again every 0.25 s on `clock`; after the deadline
// ChromeIdentityError with the last failure's message, or "V3 Chrome 启动超时。" when
// no attempt was made.
Json wait_for_dedicated_browser(std::optional<long long> expected_pid = std::nullopt, double timeout = 15.0,
                                qiv::Clock& clock = qiv::default_clock());

}  // namespace qiv_pc_chrome_identity
