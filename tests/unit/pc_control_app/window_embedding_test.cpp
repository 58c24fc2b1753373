// The embedding's sizing arithmetic and its ownership gate, on a window system of fakes.
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "support/error_message.hpp"
#include "support/fake_window_api.hpp"

namespace qiv_pc_control::test {
namespace {
using qiv::platform::FrameInsets;
using qiv::platform::WindowRect;

// The host is 400x600. The window moves left by the left inset and up by the top inset plus the
// bar, and grows by both insets on each axis. For {1,2,3,4,5}: x -1, y -(2+5) = -7, width 400+1+3
// = 404, height 600+2+4+5 = 611. All zeros, any measure above 64 or any negative one gives no
// placement.
TEST(CompensatedPlacement, PushesFrameAndBarOutsideTheHostOnlyForPlausibleMeasures) {
  struct Case {
    const char* name;
    FrameInsets insets;
    std::optional<WindowRect> placement;
  } cases[] = {
      {"nothing to push", {0, 0, 0, 0, 0}, std::nullopt},
      {"browser bar of 30", {0, 0, 0, 0, 30}, WindowRect{0, -30, 400, 630}},
      {"frame all round", {8, 31, 8, 8, 0}, WindowRect{-8, -31, 416, 639}},
      {"frame and bar", {1, 2, 3, 4, 5}, WindowRect{-1, -7, 404, 611}},
      {"64 is still plausible", {64, 0, 0, 0, 0}, WindowRect{-64, 0, 464, 600}},
      {"65 is not", {0, 0, 0, 0, 65}, std::nullopt},
      {"a negative measure", {-1, 0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(compensated_placement(400, 600, c.insets), c.placement) << c.name;
}

using WindowEmbeddingTest = AppTest;

// Window 7 belongs to pid 4321. Whether the expected pid differs or is unknown, embedding throws
// with a message naming both pids. The window stays visible and unparented at 30,40 with its
// 560x900 size, and chrome_hwnd stays empty.
TEST_F(WindowEmbeddingTest, AForeignWindowIsRefusedAndLeftAsItWas) {
  qiv::test::ScopedFakeWindows w;
  w->add_top(7, {.pid = 4321, .x = 30, .y = 40});
  App& app = make_app();
  struct Case {
    std::optional<long long> chrome_pid;
    std::string message;
  } cases[] = {
      {1234, "拒绝嵌入不属于 V3 专用 Chrome 的窗口：窗口 PID 4321，预期 PID 1234。"},
      {std::nullopt, "拒绝嵌入不属于 V3 专用 Chrome 的窗口：窗口 PID 4321，预期 PID 未知。"},
  };
  for (const Case& c : cases) {
    app.chrome_pid = c.chrome_pid;
    EXPECT_EQ(qiv::test::error_message<std::runtime_error>([&] { embed_chrome_hwnd(app, 7); }), c.message);
    const auto& window = w->windows[7];
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.parent, 0u);
    EXPECT_EQ(WindowRect(window.x, window.y, window.width, window.height), WindowRect(30, 40, 560, 900));
    EXPECT_FALSE(app.chrome_hwnd);
  }
  // No handle, or a window that is gone: nothing to embed.
  EXPECT_FALSE(embed_chrome_hwnd(app, std::nullopt));
  // Handle 99 is not in the fake window system.
  EXPECT_FALSE(embed_chrome_hwnd(app, 99));
}

// The host is 418x681 and the window has a 30-pixel bar, so the window is placed at 0,-30 with
// size 418x(681+30) = 418x711. While a reveal is pending it stays hidden even though it is
// aligned.
TEST_F(WindowEmbeddingTest, SizingFollowsTheHostAndShowsOnlyARevealedWindow) {
  qiv::test::ScopedFakeWindows w;
  App& app = make_app();
  app.host_hwnd = 900;
  w->windows[900] = {.cls = "", .width = 418, .height = 681};
  w->windows[7] = {.pid = 55, .parent = 900, .visible = false, .insets = {0, 0, 0, 0, 30}};
  app.chrome_hwnd = 7;
  app.chrome_reveal_pending = true;
  resize_embedded_chrome(app);
  EXPECT_FALSE(w->windows[7].visible);
  EXPECT_EQ(WindowRect(w->windows[7].x, w->windows[7].y, w->windows[7].width, w->windows[7].height),
            WindowRect(0, -30, 418, 711));
  EXPECT_TRUE(chrome_client_aligned(7, 900));

  app.chrome_reveal_pending = false;
  w->windows[900].width = 0;  // a host without width sizes the window 1 pixel wide
  resize_embedded_chrome(app);
  EXPECT_TRUE(w->windows[7].visible);
  EXPECT_EQ(w->windows[7].width, 1);

  // A single pixel of offset is enough for the alignment check to fail.
  w->windows[7].x = 1;  // one pixel off
  EXPECT_FALSE(chrome_client_aligned(7, 900));

  w->windows.erase(7);  // the window is gone
  resize_embedded_chrome(app);
  EXPECT_FALSE(app.chrome_hwnd);
  // A window that has disappeared is forgotten, and the status asks for the window to be embedded
  // again.
  EXPECT_EQ(app.browser_status, "Chrome手机模式：等待重新嵌入");
}

}  // namespace
}  // namespace qiv_pc_control::test
