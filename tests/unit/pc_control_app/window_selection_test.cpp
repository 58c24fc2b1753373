// Choosing the app window among the browser's top-level windows.
#include "qiv_pc_control/embedded_browser/window_selection.hpp"

#include <gtest/gtest.h>

#include "support/fake_window_api.hpp"

namespace qiv_pc_control::test {
namespace {

// Windows 1, 2 and 4 belong to this pid and window 3 to another.
constexpr uint32_t kPid = 500;

// A marker handle is accepted only if it still exists and belongs to the pid. Without one, the
// result must be the single window of the pid not in `before`. Window 4, the client leader, is
// never a candidate. With `before` = {1}, only 2 is new and is chosen. With an empty set, 1 and 2
// are both new, so nothing is chosen.
TEST(FindMobileChromeHwnd, OnlyAnExactMarkerWindowOrOneUniqueNewWindow) {
  qiv::test::ScopedFakeWindows w;
  w->add_top(1, {.pid = kPid});
  w->add_top(2, {.pid = kPid, .visible = false});  // hidden windows count
  w->add_top(3, {.pid = 99});                      // another process
  w->add_top(4, {.pid = kPid, .visible = false, .width = 10});  // the client leader
  using Set = std::set<long long>;
  struct Case {
    const char* name;
    std::optional<long long> pid;
    std::optional<Set> before;
    std::optional<long long> expected_hwnd;
    std::optional<long long> result;
  };
  const Case cases[] = {
      {"no pid", std::nullopt, Set{}, std::nullopt, std::nullopt},
      {"pid 0", 0, Set{}, std::nullopt, std::nullopt},
      {"no before set", kPid, std::nullopt, std::nullopt, std::nullopt},
      {"two new windows", kPid, Set{}, std::nullopt, std::nullopt},
      {"one new hidden window", kPid, Set{1}, std::nullopt, 2},
      {"every window known", kPid, Set{1, 2}, std::nullopt, std::nullopt},
      {"leader is never new", kPid, Set{1, 2, 4}, std::nullopt, std::nullopt},
      {"marker window", kPid, Set{}, 1, 1},
      {"marker window of another process", kPid, Set{1}, 3, std::nullopt},
      {"marker window gone", kPid, Set{1}, 77, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_mobile_chrome_hwnd(c.pid, c.before, c.expected_hwnd), c.result) << c.name;
  // Listing handles includes the other process's window 3 but leaves out the leader 4.
  EXPECT_EQ(chrome_window_handles(), (Set{1, 2, 3}));
}

// Releasing moves the window back to the root and unmaps it, and adds it once to the fake's order
// list. Calls for a window already on the root, a missing handle or no handle leave that list at
// one entry.
TEST(ReleaseEmbeddedChromeWindow, PutsAnEmbeddedWindowBackOnTheRootUnmapped) {
  qiv::test::ScopedFakeWindows w;
  w->windows[5] = {.pid = kPid, .parent = 900};
  release_embedded_chrome_window(5);
  EXPECT_EQ(w->windows[5].parent, 0u);
  EXPECT_FALSE(w->windows[5].visible);
  EXPECT_EQ(w->order, (std::vector<qiv::platform::WindowHandle>{5}));
  release_embedded_chrome_window(5);   // already on the root: left alone
  release_embedded_chrome_window(77);  // gone
  release_embedded_chrome_window(std::nullopt);
  EXPECT_EQ(w->order.size(), 1u);
}

}  // namespace
}  // namespace qiv_pc_control::test
