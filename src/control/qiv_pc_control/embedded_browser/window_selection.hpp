#pragma once
// Which top-level window is the dedicated browser's app window: only an exact marker
// window or one unique window that did not exist before.
#include <optional>
#include <set>

#include "qiv_pc_chrome_identity/app_window.hpp"

namespace qiv_pc_control {

// The app windows (hidden ones included) of `expected_pid`: with `expected_hwnd`, that
// window when it is one of them; otherwise, with `before`, the single one not in
// `before`. None when there is no pid, no such window, or several new ones. `api`: a
// connection of the caller's own (the hider thread); otherwise the provider's.
std::optional<long long> find_mobile_chrome_hwnd(std::optional<long long> expected_pid,
                                                 const std::optional<std::set<long long>>& before,
                                                 std::optional<long long> expected_hwnd = std::nullopt,
                                                 qiv_pc_chrome_identity::WindowApiPtr api = nullptr);

// The handles of every app window now, hidden ones included.
std::set<long long> chrome_window_handles();

// X destroys an embedded window together with its host: before the host goes, a live
// embedded window is unmapped and put back on the root (the desktop on Windows), where
// the browser keeps it and a later start can embed it again. Never throws.
void release_embedded_chrome_window(std::optional<unsigned long> hwnd);

}  // namespace qiv_pc_control
