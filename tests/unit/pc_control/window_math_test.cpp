// The numbers of the main window: its size and place on a work area, the browser
// side's width per DPI, the right-side split, the wheel step and the badge.
#include <gtest/gtest.h>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/theme.hpp"

namespace qiv_pc_control {
namespace {

using qiv::Json;

TEST(MainWindowGeometry, FitsTheWorkArea) {
  EXPECT_EQ(main_window_geometry({0, 0, 1920, 1040}), (MainWindowGeometry{1680, 940, 120, 50, 1120, 700}));
  EXPECT_EQ(main_window_geometry({0, 0, 1366, 728}), (MainWindowGeometry{1366, 728, 0, 0, 1120, 700}));
  EXPECT_EQ(main_window_geometry({0, 0, 1024, 600}), (MainWindowGeometry{1024, 600, 0, 0, 1024, 600}));
  EXPECT_EQ(main_window_geometry({-1920, 0, 0, 1040}), (MainWindowGeometry{1680, 940, -1800, 50, 1120, 700}));
  EXPECT_EQ(main_window_geometry({5, 5, 5, 5}), (MainWindowGeometry{1, 1, 5, 5, 1, 1}));
  EXPECT_EQ(geometry_text(1680, 940, 120, 50), "1680x940+120+50");
  EXPECT_EQ(geometry_text(420, 380, -1500, 0), "420x380-1500+0");
}

TEST(BrowserSide, WidthFollowsTheDpiWithHalvesToEven) {
  const std::pair<int, int> cases[] = {{96, 412}, {120, 515}, {108, 464}, {132, 566}, {144, 618}, {192, 824}, {0, 1}};
  for (auto [dpi, width] : cases) EXPECT_EQ(target_browser_client_width(dpi), width) << dpi;
}

TEST(RightSplit, LogKeepsItsHeightWhileRulesFit) {
  EXPECT_EQ(_target_auto_log_pixels(700, 300, 120), 130);
  EXPECT_EQ(right_pane_sash(700, 300, 120), 300);
  EXPECT_EQ(_target_auto_log_pixels(500, 330, 120), 80);
  EXPECT_EQ(right_pane_sash(500, 330, 120), 300);
  EXPECT_EQ(right_pane_sash(150, 300, 120), 1);
}

TEST(RulesWheel, StepsAtLeastOneUnitInTheWheelsDirection) {
  const std::pair<int, int> cases[] = {{120, -1}, {-240, 2}, {60, -1}, {-60, 1}, {360, -3}, {0, 0}};
  for (auto [delta, units] : cases) EXPECT_EQ(rules_wheel_units(delta), units) << delta;
}

TEST(SupportBadge, TextOfAnyCount) {
  const std::pair<Json, std::string> cases[] = {
      {nullptr, ""}, {"abc", ""}, {-5, ""}, {0, ""}, {7, "7"}, {99, "99"}, {100, "99+"}, {12345, "99+"},
      {3.9, "3"},    {"12", "12"}, {" 12 ", "12"}, {"1.5", ""}, {true, "1"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(support_badge_text(count), text) << count.dump();
}

TEST(SupportBadge, SizeAtTheDpi) {
  EXPECT_EQ(support_badge_metrics(5, 96), std::make_pair(22, 22));
  EXPECT_EQ(support_badge_metrics(42, 96), std::make_pair(30, 22));
  EXPECT_EQ(support_badge_metrics(150, 96), std::make_pair(38, 22));
  EXPECT_EQ(support_badge_metrics(150, 120), std::make_pair(48, 28));
  EXPECT_EQ(support_badge_metrics(5, 48), std::make_pair(18, 18));
  EXPECT_EQ(support_badge_metrics(0, 96), std::make_pair(22, 22));
  EXPECT_EQ(support_badge_metrics(42, 0), std::make_pair(30, 22));
  EXPECT_EQ(support_badge_metrics(5, 144), std::make_pair(33, 33));
  EXPECT_EQ(support_badge_metrics(150, 144), std::make_pair(57, 33));
  EXPECT_EQ(round_half_even(16.5), 16);
  EXPECT_EQ(round_half_even(27.5), 28);
  EXPECT_EQ(round_half_even(38.5), 38);
}

}  // namespace
}  // namespace qiv_pc_control
