#pragma once
// The dedicated browser's app window: the window primitives (a window is known by its
// class, its owning process and its parent only, never by its title), the read-only
// health of the binding that the identity marker records, and the one operation that
// records a binding as proven.
#include <memory>
#include <optional>
#include <string>

#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_chrome_identity {

using qiv::Json;
using WindowApiPtr = std::shared_ptr<qiv::platform::WindowApi>;

// Provider of the window facilities, looked up at each operation (tests install fakes).
qiv::HookSlot<WindowApiPtr()>& native_window_api_slot();

// Window handles are whole numbers; a handle given as JSON is read as whole_number
// reads it (std::invalid_argument when it cannot be), and 0, a negative value or an
// absent one is none. Both answer 0 for none and for a window that does not exist.
long long window_parent(long long hwnd);
long long window_parent(const Json& hwnd);
long long window_pid(long long hwnd);
long long window_pid(const Json& hwnd);

// ChromeTopLevelWindow maps {hwnd, pid} of the browser-class top-level windows wider
// than BROWSER_APP_WINDOW_MIN_WIDTH (the client leader of the same class is not an
// app window), in the system's order; only those of `expected_pid` when given, and only visible ones
// unless `include_hidden`. `api`: facilities a caller holds (a thread with a connection
// of its own); otherwise the provider's.
Json enum_chrome_top_level_windows(std::optional<long long> expected_pid = std::nullopt, bool include_hidden = true,
                                   WindowApiPtr api = nullptr);

// An AppWindowHealth map: status, reason, pid, target_id, window_hwnd, host_hwnd,
// recovery_generation. `identity` is a ChromeIdentity, `marker` an IdentityMarker
// (anything else counts as empty). Every failed condition is a status; only a
// `targets` list holding something other than maps throws ChromeIdentityError.
Json inspect_app_window_health(const Json& identity, const Json& marker, const std::string& target_host);

// The binding to prove; every field is required.
struct AppBinding {
  Json target_id;
  Json window_hwnd;
  Json host_hwnd;
  Json recovery_generation;  // a whole number
  std::string target_host;
};

// Checks that the window belongs to the identity's browser, sits in the host and that
// the target is a live site page of the identity, then writes target, window, host,
// app_mode_verified true and the generation in one marker write and returns the
// marker as written. A failed check throws ChromeIdentityError and writes nothing.
Json commit_verified_app_binding(const Json& identity, const AppBinding& binding);

}  // namespace qiv_pc_chrome_identity
