// Every label and button text of the packaged QIV shown whole, at 96 and at 144 dots
// per inch: QT_FONT_DPI with Qt's own scaling off, so that the fonts grow and sizes
// given in pixels do not (with the scaling on, Qt 6 turns 144 dpi into a device pixel
// ratio of 1.5 that grows everything alike, measured on xcb and offscreen): the login
// dialog, the main window, the site-account dialog, a message box, the rule examples
// and the support window, each walked
// through the program's widget report, where every label and button tells the room
// its text needs beside the room it has. Pictures are kept in
// <build>/tests/e2e/window_texts/screens/<case>/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child_program.hpp"
#include "support/control_program_test.hpp"
#include "support/screen_user.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLogin = "QIV 登录";
constexpr const char* kSiteAccountWindow = "PC版 QIV 自动登录";

// The labels and buttons of `window` whose text needs more room than they have.
std::vector<std::string> clipped_texts(const std::vector<ShownWidget>& widgets, const std::string& window) {
  std::vector<std::string> clipped;
  for (const ShownWidget& w : widgets) {
    const Json needs = w.item.value("needs", Json());
    if (w.window() != window || !needs.is_array() || needs.size() != 2) continue;
    const int need_w = needs[0].get<int>(), need_h = needs[1].get<int>();
    if (need_w > w.w() || need_h > w.h())
      clipped.push_back(w.cls() + " \"" + w.text() + "\" needs " + std::to_string(need_w) + "x" +
                        std::to_string(need_h) + ", has " + std::to_string(w.w()) + "x" + std::to_string(w.h()));
  }
  return clipped;
}

class WindowTexts : public ControlProgramTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ControlProgramTest::SetUp();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    screens_ = fs::path(QIV_BINARY_DIR) / "tests" / "e2e" / "window_texts" / "screens" / name;
    fs::remove_all(screens_);
  }
  std::map<std::string, std::optional<std::string>> env() const {
    auto env = window_env();
    env["QIV_PC_WIDGET_REPORT"] = report().string();
    env["QT_FONT_DPI"] = std::to_string(GetParam());
    env["QT_ENABLE_HIGHDPI_SCALING"] = "0";
    env["QT_SCALE_FACTOR"] = std::nullopt;
    return env;
  }
  fs::path report() const { return report_dir_.path() / "widgets.json"; }

  // `window` shows (one of its widgets is `shown`), its layout has settled, and every
  // text in it is whole; a picture is kept as <name>.png.
  void expect_whole(ScreenUser& user, const std::string& window, const WidgetMatch& shown, const std::string& name) {
    ASSERT_TRUE(user.wait_for(shown, 60s)) << window;
    std::this_thread::sleep_for(1500ms);  // laid out, painted and reported
    user.screenshot(name);
    const auto widgets = user.widgets();
    std::size_t texts = 0;
    for (const ShownWidget& w : widgets) texts += w.window() == window && w.item.contains("needs");
    EXPECT_GT(texts, 0u) << window;
    EXPECT_EQ(clipped_texts(widgets, window), std::vector<std::string>{}) << window << " at " << GetParam() << " dpi";
  }

  TempDir report_dir_;
  fs::path screens_;
};

TEST_P(WindowTexts, TheLoginDialog) {
  qiv_credentials::save_login_preferences("qiv-tester", true, false);  // no automatic login
  ChildProgram qiv(kQivProgram, env());
  ScreenUser user(x_.display(), report(), screens_);
  expect_whole(user, kLogin, in_window(kLogin, "QPushButton", "登录"), "login_dialog");
}

TEST_P(WindowTexts, TheMainWindowAndItsDialogs) {
  ChildProgram qiv(kQivProgram, env());
  ScreenUser user(x_.display(), report(), screens_);
  expect_whole(user, kMainWindowTitle, in_window(kMainWindowTitle, "QPushButton", "PC登录账号"), "main_window");

  ASSERT_TRUE(user.click(in_window(kMainWindowTitle, "QPushButton", "PC登录账号")));
  expect_whole(user, kSiteAccountWindow, in_window(kSiteAccountWindow, "QPushButton", "保存账号密码"), "site_account");
  // Saving nothing is refused in a message box; its buttons are named in Chinese.
  ASSERT_TRUE(user.click(in_window(kSiteAccountWindow, "QPushButton", "保存账号密码")));
  expect_whole(user, "保存失败", in_window("保存失败", "QPushButton", "确定"), "message_box");
  EXPECT_TRUE(user.click(in_window("保存失败", "QPushButton", "确定")));
  ASSERT_TRUE(user.click(in_window(kSiteAccountWindow, "QPushButton", "关闭")));

  // The rule examples and the support window.
  ASSERT_TRUE(user.click(in_window(kMainWindowTitle, "QPushButton", "查看示例")));
  expect_whole(user, "QIV - 规则示例", in_window("QIV - 规则示例", "QLabel", "rule_example_title"), "rule_examples");
  ASSERT_TRUE(user.click(in_window("QIV - 规则示例", "QPushButton", "关闭")));
  ASSERT_TRUE(user.click(in_window(kMainWindowTitle, "QPushButton", "客服")));
  expect_whole(user, "QIV 客服/帮助", [](const ShownWidget& w) { return w.window() == "QIV 客服/帮助" && w.cls() == "QPushButton"; },
               "support");
}

INSTANTIATE_TEST_SUITE_P(Dpi, WindowTexts, ::testing::Values(96, 144));

}  // namespace
}  // namespace qiv::test
