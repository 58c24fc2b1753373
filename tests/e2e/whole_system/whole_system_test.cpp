// The whole system as a user meets it, on one machine: the packaged QIV on a private X
// server, driven only through its widgets (clicks and keys of the X test extension at
// the places its widget report gives), the built QIV_PC_RUNNER that its start button
// starts, the dedicated Chromium it embeds, and the vendor and site simulators. The
// user logs in, saves the site account, picks one of two live games, writes, analyses
// and saves the rule 「滚球；65分钟以上；方向=小球；金额=50」, starts AUTO, sees the
// browser in the window and the runner's lines, stops AUTO and closes the program.
// The site's ledger holds exactly one bet, on the picked game; nothing is left running.
// A screenshot of each step is kept in <build>/tests/e2e/whole_system/screens/<case>/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "platform/window_tree.hpp"
#include "qiv_credentials/credentials.hpp"
#include "support/screen_user.hpp"
#include "support/child_program.hpp"
#include "support/control_program_test.hpp"
#include "support/main_road_ground.hpp"
#include "support/scoped_env.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kOtherGid = "4100002";
constexpr const char* kLogin = "QIV 登录";
constexpr const char* kSiteAccountWindow = "PC版 QIV 自动登录";
constexpr const char* kConfirmWindow = "确认并保存识别结果";
// The site page's own background and its header.
constexpr unsigned kPageColour = 0xf2f2f2;
constexpr unsigned kPageHeaderColour = 0x1b3b6f;

// A standard button of a message box, in English or Chinese, with or without its
// keyboard mark.
bool is_button_text(const std::string& text, const std::string& english, const std::string& chinese) {
  return text == english || text == "&" + english || text == chinese || text.rfind(chinese + "(&", 0) == 0;
}

WidgetMatch ok_button(const std::string& window) {
  return [window](const ShownWidget& w) {
    return w.window() == window && w.cls() == "QPushButton" && is_button_text(w.text(), "OK", "确定");
  };
}

class WholeSystem : public ControlProgramTest {
 protected:
  void SetUp() override {
    ControlProgramTest::SetUp();
    // The user logs in by hand: no saved session, no automatic login.
    qiv_credentials::clear_api_session();
    qiv_credentials::save_login_preferences("", false, false);
    install_market_verified_file();
    install_built_runner();
    // Two live games in the 66th minute; the site logs in by script with the account
    // the user saves, and its shell notices a logout.
    Json other = main_road_game(66);
    other["GID"] = kOtherGid;
    other["GIDM"] = "700002";
    other["TEAM_H"] = "南湾流浪";
    other["TEAM_C"] = "西山城";
    site_.control_post("/state", Json{{"games", Json::array({main_road_game(66), other})},
                                      {"session_watch", true},
                                      {"login_page",
                                       {{"script_login", true},
                                        {"account", {{"username", kMainRoadSiteUser},
                                                     {"password", kMainRoadSitePassword}}}}}});
    display_env_.set("DISPLAY", x_.display());
    screens_ = fs::path(QIV_BINARY_DIR) / "tests" / "e2e" / "whole_system" / "screens" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(screens_);
  }

  std::map<std::string, std::optional<std::string>> qiv_env() const {
    auto env = window_env();
    env["QIV_PC_WIDGET_REPORT"] = (report_dir_.path() / "widgets.json").string();
    return env;
  }
  fs::path profile() const { return layout_.user_data_dir() / "chrome_mobile_profile"; }
  Json ledger() const { return site_.control_get("/state")["orders"]["ledger"]; }
  std::size_t bets_sent() const {
    std::size_t n = 0;
    for (const Json& r : site_.requests()) n += r["form"].value("p", "") == "FT_bet";
    return n;
  }
  std::string auto_log() const {
    return fs::exists(qiv_app_paths::AUTO_LOG_PATH()) ? read_all(qiv_app_paths::AUTO_LOG_PATH()) : "";
  }
  std::string pane(ScreenUser& user) const {
    const auto box = user.find([](const ShownWidget& w) { return w.cls() == "QPlainTextEdit" && w.window() == kMainWindowTitle; });
    return box ? box->text() : "";
  }
  std::string auto_status(ScreenUser& user) const {
    const auto label = user.find([](const ShownWidget& w) {
      return w.window() == kMainWindowTitle && w.cls() == "QLabel" && text::starts_with(w.text(), "VO DOVI：");
    });
    return label ? label->text() : "";
  }

  // The screenshot of a step: the main window is drawn (not blank) and the site's page
  // shows inside the browser host.
  void expect_window_screen(ScreenUser& user, const std::string& name) {
    const auto window = user.x().find_window(kMainWindowTitle);
    ASSERT_TRUE(window) << name;
    const auto host = user.find([](const ShownWidget& w) { return w.name() == "qivBrowserHost"; });
    ASSERT_TRUE(host) << name;
    // The browser paints its page a moment after it is shown: pictures are taken again
    // for a while until it shows.
    fs::path png;
    AreaLook whole, page;
    wait_until(
        [&] {
          std::this_thread::sleep_for(500ms);  // the last changes are painted
          png = user.screenshot(name);
          whole = look_at(png, window->x, window->y, window->width, window->height, 0);
          page = look_at(png, host->x(), host->y(), host->w(), host->h(), kPageColour);
          return whole.colours > 50 && page.share > 0.05 && page.colours > 3;
        },
        20s);
    EXPECT_GT(whole.colours, 50u) << name << ": the window looks blank";
    EXPECT_GT(page.share, 0.05) << name << ": the site's page is not inside the browser host";
    EXPECT_GT(page.colours, 3u) << name;
  }

  // The dedicated browser's app window is a child of the browser host in the X tree.
  void expect_browser_embedded(ScreenUser& user) {
    const auto host = user.find([](const ShownWidget& w) { return w.name() == "qivBrowserHost"; });
    ASSERT_TRUE(host);
    ASSERT_NE(host->win_id(), 0u);
    const std::string log = control_log();
    const std::regex embedded(R"(\[Chrome嵌入\]\r\nPID=\d+\r\nHWND=(\d+)\r\nresult=PASS)");
    unsigned long long hwnd = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), embedded), end; it != end; ++it)
      hwnd = std::stoull((*it)[1].str());
    ASSERT_NE(hwnd, 0u) << log;
    auto windows = platform::make_window_api();
    EXPECT_EQ(windows->parent(hwnd), host->win_id());
    EXPECT_EQ(windows->class_name(hwnd), platform::BROWSER_WINDOW_CLASS);
    EXPECT_TRUE(wait_until([&] { return windows->visible(hwnd); }, 20s)) << "the embedded browser is not shown";
  }

  // The road from the login dialog to a running AUTO that placed its bet; returns the
  // runner's process id.
  long long log_in_set_up_and_start(ChildProgram& qiv, ScreenUser& user) {
    // The login dialog: the account name and password typed.
    const auto dialog = user.x().wait_window(kLogin);
    EXPECT_TRUE(dialog) << qiv.err();
    if (!dialog) return 0;
    std::this_thread::sleep_for(500ms);
    user.keys().move_to(dialog->x + 6, dialog->y + 6);
    user.keys().click(1);
    std::this_thread::sleep_for(300ms);
    const fs::path login_png = user.screenshot("01_login_dialog");
    EXPECT_GT(look_at(login_png, dialog->x, dialog->y, dialog->width, dialog->height, 0).colours, 20u);
    EXPECT_TRUE(user.keys().type(kMainRoadVendorUser));
    user.keys().key("Tab");
    EXPECT_TRUE(user.keys().type(kMainRoadVendorPassword));
    user.keys().key("Return");
    const auto window = user.x().wait_window(kMainWindowTitle, 60s);
    EXPECT_TRUE(window) << qiv.err();
    if (!window) return 0;

    // The browser opens inside the window.
    EXPECT_TRUE(wait_until([&] { return control_log().find("[Chrome嵌入]\r\nPID=") != std::string::npos; }, 60s))
        << control_log();
    if (auto box = user.x().find_window("Chrome启动失败")) ADD_FAILURE() << "the browser did not start";
    expect_browser_embedded(user);
    expect_window_screen(user, "02_main_window");

    // The site account, typed into its dialog and saved.
    EXPECT_TRUE(user.click(in_window(kMainWindowTitle, "QPushButton", "PC登录账号")));
    EXPECT_TRUE(user.wait_for(in_window(kSiteAccountWindow, "QPushButton", "保存账号密码")));
    // The dialog's two boxes, top to bottom: account name, password.
    std::vector<ShownWidget> boxes;
    for (const ShownWidget& w : user.widgets())
      if (w.window() == kSiteAccountWindow && w.cls() == "QLineEdit") boxes.push_back(w);
    std::sort(boxes.begin(), boxes.end(), [](const ShownWidget& a, const ShownWidget& b) { return a.y() < b.y(); });
    EXPECT_EQ(boxes.size(), 2u);
    if (boxes.size() != 2) return 0;
    auto line_edit = [&](std::size_t nth) {
      return [at = boxes[nth]](const ShownWidget& w) { return w.cls() == "QLineEdit" && w.x() == at.x() && w.y() == at.y(); };
    };
    EXPECT_TRUE(user.type_into(line_edit(0), kMainRoadSiteUser));
    EXPECT_TRUE(user.type_into(line_edit(1), kMainRoadSitePassword));
    std::this_thread::sleep_for(600ms);  // a report or two later: what was typed is in none
    EXPECT_THAT(read_all(report_dir_.path() / "widgets.json"), Not(HasSubstr(kMainRoadSiteUser)));
    EXPECT_THAT(read_all(report_dir_.path() / "widgets.json"), Not(HasSubstr(kMainRoadSitePassword)));
    EXPECT_TRUE(user.click(in_window(kSiteAccountWindow, "QPushButton", "保存账号密码")));
    EXPECT_TRUE(user.wait_for(in_window("完成", "QLabel", "PC版账号密码已加密保存。"), 10s));
    user.screenshot("03_site_account_saved");
    EXPECT_TRUE(user.click(ok_button("完成")));
    EXPECT_TRUE(user.wait_for(in_window(kSiteAccountWindow, "QLabel", "✅ PC版已保存加密账号密码。"), 10s));
    EXPECT_EQ(qiv_credentials::credential_status(), "saved");
    EXPECT_TRUE(user.click(in_window(kSiteAccountWindow, "QPushButton", "关闭")));

    // One match picked: its league, then the game.
    EXPECT_TRUE(user.click(in_window(kMainWindowTitle, "QRadioButton", "match_scope_mode_match")));
    EXPECT_TRUE(wait_until(
        [&] {
          const auto c = user.find(in_window(kMainWindowTitle, "QComboBox", "match_scope_match_league_combo"));
          return c && !c->item.value("items", Json::array()).empty();
        },
        60s))
        << control_log();
    EXPECT_TRUE(user.choose_in_combo(kMainWindowTitle, "match_scope_match_league_combo", "英格兰超级联赛"));
    EXPECT_TRUE(wait_until(
        [&] {
          const auto c = user.find(in_window(kMainWindowTitle, "QComboBox", "match_scope_result_combo"));
          return c && c->item.value("items", Json::array()).size() == 2;
        },
        10s));
    EXPECT_TRUE(user.choose_in_combo(kMainWindowTitle, "match_scope_result_combo", "北港联"));
    EXPECT_TRUE(user.wait_for(
        [](const ShownWidget& w) {
          return w.window() == kMainWindowTitle && w.cls() == "QPushButton" && w.text().find("北港联") != std::string::npos &&
                 text::ends_with(w.text(), "×");
        },
        10s))
        << "the picked game shows as a tag";
    expect_window_screen(user, "04_match_picked");

    // The rule: typed, analysed by the vendor's rule helper, confirmed and saved.
    EXPECT_TRUE(user.type_into(in_window(kMainWindowTitle, "QTextEdit", "input_box"), kMainRoadRule));
    EXPECT_TRUE(user.click(in_window(kMainWindowTitle, "QPushButton", "解析规则")));
    const auto yes = user.wait_for(
        [](const ShownWidget& w) {
          return w.window() == kConfirmWindow && w.cls() == "QPushButton" && is_button_text(w.text(), "Yes", "是");
        },
        60s);
    EXPECT_TRUE(yes) << control_log();
    if (!yes) return 0;
    user.screenshot("05_confirm_rule");
    EXPECT_TRUE(user.click([&](const ShownWidget& w) { return w.window() == kConfirmWindow && w.text() == yes->text(); }));
    EXPECT_TRUE(wait_until([&] { return fs::exists(rules_path_) && read_all(rules_path_).find("65分钟以上") != std::string::npos; },
                           15s))
        << (fs::exists(rules_path_) ? read_all(rules_path_) : "no rules file");
    expect_window_screen(user, "06_rule_saved");

    // AUTO: the runner starts, reads the games and bets once on the picked game.
    EXPECT_TRUE(user.click(in_window(kMainWindowTitle, "QPushButton", "▶ 启动 VO DOVI")));
    long long pid = 0;
    EXPECT_TRUE(wait_until(
        [&] {
          const std::string status = auto_status(user);
          if (!text::starts_with(status, "VO DOVI：运行中｜PID ")) return false;
          pid = std::stoll(status.substr(std::string("VO DOVI：运行中｜PID ").size()));
          return true;
        },
        30s))
        << auto_status(user);
    EXPECT_TRUE(wait_until([&] { return pane(user).find("[运行]") != std::string::npos; }, 90s)) << auto_log();
    EXPECT_TRUE(wait_until([&] { return ledger().size() == 1; }, 60s)) << auto_log();
    EXPECT_TRUE(wait_until([&] { return auto_log().find("[命中]") != std::string::npos; }, 10s)) << auto_log();
    expect_browser_embedded(user);
    EXPECT_TRUE(user.wait_for(in_window(kMainWindowTitle, "QLabel", "Chrome手机模式：已嵌入程序"), 5s));
    expect_window_screen(user, "07_auto_running");
    return pid;
  }

  // Stop, close, and nothing left behind.
  void stop_and_close(ChildProgram& qiv, ScreenUser& user, long long runner_pid) {
    EXPECT_TRUE(user.click(in_window(kMainWindowTitle, "QPushButton", "■ 停止 AUTO")));
    EXPECT_TRUE(wait_until([&] { return text::starts_with(auto_status(user), "VO DOVI：已停止"); }, 15s))
        << auto_status(user);
    expect_window_screen(user, "08_auto_stopped");
    const auto window = user.x().find_window(kMainWindowTitle);
    ASSERT_TRUE(window);
    user.x().request_close(window->id);
    EXPECT_EQ(qiv.wait(30s), 0) << qiv.err();
    if (runner_pid > 0) {
      EXPECT_EQ(::kill(static_cast<pid_t>(runner_pid), 0), -1);
    }
    EXPECT_TRUE(wait_until([&] { return browsers_on_profile(profile()).empty(); }, 10s));
    EXPECT_EQ(::kill(qiv.pid(), 0), -1);
    const fs::path closed = user.screenshot("09_closed");
    EXPECT_EQ(look_at(closed, 0, 0, 1920, 1040, 0).colours, 1u) << "a window is left on the screen";
    // Neither password is in any log of the user data folder.
    for (const auto& entry : fs::recursive_directory_iterator(layout_.user_data_dir() / "logs")) {
      if (!entry.is_regular_file()) continue;
      const std::string text = read_all(entry.path());
      EXPECT_THAT(text, Not(HasSubstr(kMainRoadSitePassword))) << entry.path();
      EXPECT_THAT(text, Not(HasSubstr(kMainRoadVendorPassword))) << entry.path();
    }
  }

  void expect_one_bet_on_the_picked_game() {
    const Json placed = ledger();
    ASSERT_EQ(placed.size(), 1u) << placed.dump();
    EXPECT_EQ(placed[0].value("gid", ""), kMainRoadGid) << placed.dump();
    EXPECT_EQ(bets_sent(), 1u);
  }

  // The program started and driven up to its first bet.
  void run_to_the_first_bet() {
    qiv_ = std::make_unique<ChildProgram>(kQivProgram, qiv_env());
    user_ = std::make_unique<ScreenUser>(x_.display(), report_dir_.path() / "widgets.json", screens_);
    ASSERT_TRUE(user_->keys().ok());
    runner_ = log_in_set_up_and_start(*qiv_, *user_);
  }

  ScopedEnv display_env_;
  TempDir report_dir_;
  fs::path screens_;
  std::unique_ptr<ChildProgram> qiv_;
  std::unique_ptr<ScreenUser> user_;
  long long runner_ = 0;  // the runner's process id
};

TEST_F(WholeSystem, AUserSetsUpARuleAndAutoBetsOnceOnThePickedGame) {
  run_to_the_first_bet();
  ASSERT_FALSE(HasFailure()) << auto_log();
  ChildProgram& qiv = *qiv_;
  ScreenUser& user = *user_;

  // More passes over the same games: no second bet.
  std::this_thread::sleep_for(11s);
  expect_one_bet_on_the_picked_game();
  const std::string shown = pane(user);
  EXPECT_THAT(shown, HasSubstr("[运行]"));
  EXPECT_THAT(auto_log(), HasSubstr("QIV PC手机模式 AUTO v"));
  stop_and_close(qiv, user, runner_);
}

TEST_F(WholeSystem, AfterTheSiteLogsTheBrowserOutTheRunnerRecoversAndDoesNotBetAgain) {
  run_to_the_first_bet();
  ASSERT_FALSE(HasFailure()) << auto_log();
  ChildProgram& qiv = *qiv_;
  ScreenUser& user = *user_;

  const std::size_t before = auto_log().size();
  site_.control_post("/state", Json{{"logged_in", false}});
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string log = auto_log();
        const std::size_t noticed = log.find("检测到网页登录已退出", before);
        return noticed != std::string::npos && log.find("继续AUTO", noticed) != std::string::npos;
      },
      90s))
      << auto_log().substr(before);
  EXPECT_TRUE(wait_until([&] { return pane(user).find("继续AUTO") != std::string::npos; }, 5s));
  EXPECT_TRUE(site_.control_get("/state").value("logged_in", false));
  // Passes on the new session: still the one bet.
  std::this_thread::sleep_for(11s);
  expect_browser_embedded(user);
  expect_window_screen(user, "07b_recovered");
  // After the runner's login the browser offers nothing over the page: the site's header
  // shows at its top.
  const auto host = user.find([](const ShownWidget& w) { return w.name() == "qivBrowserHost"; });
  ASSERT_TRUE(host);
  EXPECT_GT(look_at(screens_ / "07b_recovered.png", host->x(), host->y(), host->w(), 60, kPageHeaderColour).share, 0.3);
  expect_one_bet_on_the_picked_game();
  EXPECT_EQ(auto_log().find("[Runner启动]"), auto_log().rfind("[Runner启动]")) << "one runner only";
  stop_and_close(qiv, user, runner_);
}

}  // namespace
}  // namespace qiv::test
