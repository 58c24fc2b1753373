/*
 * Picks out the dedicated browser's app window and puts an embedded window back on the root before
 * its host goes. find_mobile_chrome_hwnd lists the pid's top-level windows, hidden ones included.
 * It keeps either the known marker handle or the handles missing from an earlier
 * chrome_window_handles snapshot, and answers only when exactly one remains.
 */
#include "qiv_pc_control/embedded_browser/window_selection.hpp"

#include <vector>

#include "qiv_pc_chrome_identity/app_window.hpp"

namespace qiv_pc_control {
namespace ci = qiv_pc_chrome_identity;

std::optional<long long> find_mobile_chrome_hwnd(std::optional<long long> expected_pid,
                                                 const std::optional<std::set<long long>>& before,
                                                 std::optional<long long> expected_hwnd,
                                                 ci::WindowApiPtr api) {
  // A pid of 0 counts the same as none.
  if (!expected_pid || *expected_pid == 0) return std::nullopt;
  std::vector<long long> handles;
  for (const auto& w : ci::enum_chrome_top_level_windows(*expected_pid, true, std::move(api))) handles.push_back(w["hwnd"].get<long long>());
  std::vector<long long> picked;
  if (expected_hwnd) {
    for (long long h : handles)
      if (h == *expected_hwnd) picked.push_back(h);
  } else {
    // With neither a marker handle nor a snapshot, no window can be told apart.
    if (!before) return std::nullopt;
    for (long long h : handles)
      if (!before->count(h)) picked.push_back(h);
  }
  // Two or more new windows are ambiguous, so the answer is none rather than a guess.
  if (picked.size() != 1) return std::nullopt;
  return picked.front();
}

std::set<long long> chrome_window_handles() {
  std::set<long long> out;
  for (const auto& w : ci::enum_chrome_top_level_windows(std::nullopt, true)) out.insert(w["hwnd"].get<long long>());
  return out;
}

void release_embedded_chrome_window(std::optional<unsigned long> hwnd) {
  if (!hwnd || *hwnd == 0) return;
  try {
    ci::WindowApiPtr api = ci::native_window_api_slot().get()();
    if (api->parent(*hwnd) == 0) return;  // gone, or already on the root
    // Unmapped before the reparent so that it does not appear on the desktop.
    api->unmap(*hwnd);
    api->reparent(*hwnd, 0, 0, 0);
  } catch (...) {
    // The host is going away either way.
  }
}

}  // namespace qiv_pc_control
