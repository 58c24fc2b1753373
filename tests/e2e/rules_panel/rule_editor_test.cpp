// The rule editor end to end: a real main window under X logged in to the vendor
// simulator, a rule typed with key events and "解析规则" clicked; the rule helper's
// analysis confirmed and saved into the account's rules file, which a runner on the
// same account reloads at its next pass; and the roads where the helper is down,
// hangs, or declares the session dead.
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "panel_window.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/runner_main.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "util/console_io.hpp"

namespace qiv_pc_control::test {
namespace {

using qiv::Json;
namespace fs = std::filesystem;

// The rule typed in every test; its full-width separators come back as ASCII ';' in the saved
// source_text, as the first test checks.
constexpr const char* kRule = "滚球；65分钟以上；方向=小球；金额=50";

// Creates the artifacts folder on demand so a picture save does not fail for want of it; saving
// under an existing name replaces the earlier picture.
fs::path artifact(const std::string& name) {
  const fs::path dir = fs::path(QIV_BINARY_DIR) / "test-artifacts";
  fs::create_directories(dir);
  return dir / name;
}

// Records every prompt as one line in boxes_ instead of showing a dialog, so a test can compare
// the exact boxes shown, in their order.
class RuleEditorWindowTest : public PanelWindowTest {
 protected:
  void SetUp() override {
    PanelWindowTest::SetUp();
    // Always answers yes, so the confirm box lets the analysed rule be saved.
    prompts_.ask_yes_no = [this](QWidget*, const std::string& title, const std::string& message) {
      boxes_.push_back("ask " + title + " " + message);
      return true;
    };
    prompts_.show_error = [this](QWidget*, const std::string& title, const std::string& message) {
      boxes_.push_back("error " + title + " " + message);
    };
    prompts_.show_warning = [this](QWidget*, const std::string& title, const std::string& message) {
      boxes_.push_back("warning " + title + " " + message);
    };
  }

  // The window with a log pane standing in for the AUTO panel's, shown and active.
  App& open_window() {
    // Held in root_ as in make_app, so TearDown deletes the window unless it is already gone.
    root_ = new QWidget;
    AppParts parts = default_app_parts();
    parts.open_mobile_browser = [](App&) { return false; };
    // A bare log pane takes the AUTO panel's place; append_log writes into it and pane_lines reads
    // it back.
    parts.build_auto = [](App& app, QWidget* panel) {
      app.log_box = new QPlainTextEdit(panel);
      app.log_box->setObjectName("log_box");
    };
    parts.append_log = [](App& app, const std::string& text) {
      app.log_box->moveCursor(QTextCursor::End);
      app.log_box->insertPlainText(QString::fromStdString(_timestamp_runtime_text(text)));
    };
    // Records itself after any warning box and destroys the root, which
    // HelperRefusingTheSessionLogsOut waits for through root_destroyed().
    parts.logout_api = [this](App& app) {
      boxes_.push_back("logout_api");
      app.api_logout_requested = true;
      app.destroy_root();
    };
    app_ = std::make_unique<App>(root_, manager_, std::move(parts), prompts_);
    app_->root->show();
    app_->root->activateWindow();
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros only compile in functions that
    // return void.
    EXPECT_TRUE(wait_until([&] { return app_->root->isActiveWindow(); }));
    return *app_;
  }

  // Types `text` into the rule input as key presses with their characters.
  void type(const std::string& text) {
    // The events go straight to the box through sendEvent, not through the X server, so each
    // character is in place when sendEvent returns; with key code 0 the box inserts the event's
    // text.
    ui().input_box->setFocus(Qt::OtherFocusReason);
    for (const QChar c : QString::fromStdString(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(ui().input_box, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(ui().input_box, &release);
    }
  }

  // Counts every request the simulator saw on the helper path, failed ones included, so two
  // refused connections count as 2.
  int helper_requests() const {
    int n = 0;
    for (const Json& r : sim_.requests())
      if (r["path"] == "/api/v1/rule-helper") ++n;
    return n;
  }
  std::string status() { return rule_sync_status(*app_); }
  // Lines come back in pane order, each with its runtime timestamp removed, so they can be
  // compared as plain text.
  std::vector<std::string> pane_lines() {
    std::vector<std::string> out;
    std::istringstream in(app_->log_box->toPlainText().toStdString());
    for (std::string line; std::getline(in, line);) out.push_back(_strip_runtime_timestamp(line));
    return out;
  }
  // Hands the list to the simulator's /faults control path; each entry names a fault kind and the
  // request path it matches.
  void queue_faults(const Json& faults) { sim_.control_post("/faults", Json{{"faults", faults}}); }

  std::vector<std::string> boxes_;
};

// A runner on the account of the window, run in this process the way the runner's own
// tests run it (its page, cloud and market reads are stand-ins): pass 1 loads the rules,
// pass 2 waits until `release` is set, pass 3 reloads and stops.
class InProcessRunner {
 public:
  // Clears the runner slots, the target binding and the console stop left by any earlier runner in
  // this process before installing new hooks; cout is redirected before the thread starts, so all
  // of the runner's output lands in out_.
  explicit InProcessRunner(std::atomic<bool>& release) : release_(release) {
    namespace r = qiv_pc_mobile_runner;
    r::reset_runner_slots();
    r::_reset_target_binding_state();
    qiv::reset_console_stop();
    qiv_rule_runner_v3_5_auto::load();
    auto& hooks = r::runner_slots();
    // The saved-session check always yields a session for the test user, so the runner reads the
    // same account's rules as the window.
    hooks.make_cloud_check.set([] {
      return std::function<r::RequireSavedFn>([] {
        auto session = std::make_shared<qiv_api_auth::AuthSession>();
        session->username = qiv_api_auth::test::kUser;
        return std::shared_ptr<const qiv_api_auth::AuthSession>(session);
      });
    });
    // Page recovery returns a socket bound to target generation "T1" whose every receive times
    // out.
    hooks.recover_pc_auto_session.set([](std::shared_ptr<r::PageSocket>, Json&, const std::string&) {
      auto ws = std::make_shared<r::PageSocket>(std::make_unique<QuietSocket>(), "ws://in-process");
      r::_bind_page_target_generation(*ws, "T1");
      return r::PageSession{ws, {}};
    });
    // Each call is one pass. Pass 1 returns at once. Pass 2 polls `release` every 50 ms. Pass 3
    // requests the console stop and throws the user interruption that ends runner_main.
    hooks.pc_normal_page_check.set([this, &release](qiv::platform::WebSocket&, auto*) {
      ++passes_;
      while (passes_ == 2 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (passes_ >= 3) {
        qiv::request_console_stop();
        r::throw_if_user_interrupted();
      }
      return Json::object();
    });
    hooks.pc_consume_browser_recovery_request.set([] { return false; });
    // Redirects cout for the whole process until the destructor restores it.
    previous_ = std::cout.rdbuf(&out_);
    thread_ = std::thread([] { r::runner_main(); });
  }
  // Setting release first frees a pass-2 wait. Joining before restoring cout keeps every runner
  // write in out_.
  ~InProcessRunner() {
    release_ = true;  // a failed test still lets the runner end
    if (thread_.joinable()) thread_.join();
    std::cout.rdbuf(previous_);
    qiv_pc_mobile_runner::reset_runner_slots();
    qiv::reset_console_stop();
  }
  int passes() const { return passes_; }
  // Waits for the runner's end and returns its output.
  std::string finish() {
    // Blocks until pass 3, so `release` must be set first. After this the destructor finds the
    // thread not joinable and skips a second join.
    thread_.join();
    return out_.str();
  }

 private:
  // Discards everything sent and always reports itself open; every receive throws a time-out.
  class QuietSocket final : public qiv::platform::WebSocket {
   public:
    void send_text(const std::string&) override {}
    std::string receive_text() override { throw qiv::platform::WebSocketTimeout("no message"); }
    void set_receive_timeout(double) override {}
    double receive_timeout() const override { return 0.5; }
    void close() override {}
    bool is_open() const override { return true; }
  };

  std::atomic<bool>& release_;
  // Atomic because the runner thread increments it while the test thread reads it through
  // passes().
  std::atomic<int> passes_{0};
  std::stringbuf out_;
  std::streambuf* previous_ = nullptr;
  std::thread thread_;
};

TEST_F(RuleEditorWindowTest, TypedRuleIsAnalysedConfirmedSavedAndReloadedByTheRunner) {
  // Puts the source tree's verified-market file at the app's path, replacing any copy from an
  // earlier test.
  fs::copy_file(fs::path(QIV_SIM_DIR).parent_path().parent_path() / "qiv_market_verified_v3_5.json",
                qiv_app_paths::MARKET_VERIFIED_PATH(), fs::copy_options::overwrite_existing);
  // The simulator's rule helper answers with the text itself, nothing recognised, no warnings.
  App& app = open_window();
  std::atomic<bool> saved{false};
  InProcessRunner runner(saved);
  // Two passes mean the runner has loaded the rules once and is parked in pass 2, so the reload
  // found later comes after the save.
  ASSERT_TRUE(wait_until([&] { return runner.passes() >= 2; }, 30000));

  type(kRule);
  EXPECT_EQ(_rule_input_text(app), kRule);
  ui().parse_rule_button->click();
  // The click returns before the helper answers; the analysis runs while the event loop turns.
  EXPECT_EQ(status(), "规则解析中……");
  ASSERT_TRUE(wait_until([&] { return status() == "规则解析成功，已确认并保存"; }, 20000)) << status();
  // Lets the runner leave pass 2 and reload the rules file in pass 3.
  saved = true;
  EXPECT_EQ(helper_requests(), 1);

  // The analysis's own lines (the pane also shows other parts' lines, such as the
  // embed check's while no browser runs).
  std::vector<std::string> pane;
  for (const std::string& line : pane_lines())
    if (line.rfind("[规则解析]", 0) == 0) pane.push_back(line);
  const std::vector<std::string> expected = {
      "[规则解析] PRIMARY_BEGIN ai_call_count=1", "[规则解析] AI_CALL purpose=RULE_ANALYSIS ai_call_count=1",
      "[规则解析] PRIMARY_OK ai_call_count=1", "[规则解析] FINAL method=primary ai_call_count=1"};
  // Compares at most four leading analysis lines; with only three, a three-line vector meets the
  // four expected and fails.
  EXPECT_EQ(std::vector<std::string>(pane.begin(), pane.begin() + std::min(pane.size(), expected.size())), expected);
  // Only the confirm box appears: no warning and no error.
  EXPECT_EQ(boxes_, std::vector<std::string>{std::string("ask 确认并保存识别结果 比赛范围：全部比赛\n\n标准规则：\n") + kRule +
                                             "\n\n已通过本地 parser 和 validator。确认保存此规则？"});

  const Json rules = load_doc()["rules"];
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["source_text"], "滚球;65分钟以上;方向=小球;金额=50");
  EXPECT_EQ(rules[0]["enabled"], true);
  EXPECT_EQ(rules[0]["match_scope"]["mode"], "all");
  EXPECT_EQ(RULES_PATH().filename(), "qiv_rules_v3_3.json");
  const std::string log = qiv::test::read_all(CONTROL_LOG_PATH());
  // The control log ends its lines with CRLF.
  EXPECT_NE(log.find("source=helper\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("match_id=-\r\n"), std::string::npos) << log;
  EXPECT_EQ(rows().size(), 1u);
  settle(300);
  ASSERT_TRUE(app.root->grab().save(QString::fromStdString(artifact("rule_editor_saved.png").string()), "PNG"));

  const std::string out = runner.finish();
  const std::string name = rules[0]["name"].get<std::string>();
  // Each search starts where the last one matched, so the reload notice, the load line and the
  // rule name must appear in that order.
  const size_t reload = out.find("[规则热更新] 已重新载入：");
  ASSERT_NE(reload, std::string::npos) << out;
  const size_t loaded = out.find("✅ 已载入 [", reload);
  ASSERT_NE(loaded, std::string::npos) << out;
  EXPECT_NE(out.find("]：" + name, loaded), std::string::npos) << out;
}

// A blank input warns without starting the helper. A second click during the running analysis
// sends no second request.
TEST_F(RuleEditorWindowTest, BlankInputWarnsAndADoubleClickSendsOneRequest) {
  App& app = open_window();
  ui().parse_rule_button->click();
  EXPECT_EQ(boxes_, std::vector<std::string>{"warning 解析规则 请先输入规则。"});
  EXPECT_FALSE(app.rule_helper_running);

  type(kRule);
  ui().parse_rule_button->click();
  ui().parse_rule_button->click();
  ASSERT_TRUE(wait_until([&] { return !app.rule_helper_running; }, 20000));
  // Lets a second request show up if one had been sent.
  settle(300);
  EXPECT_EQ(helper_requests(), 1);
}

// Two refused connections: the first try and its one retry both fail, giving 2 requests and the
// error box with its code.
TEST_F(RuleEditorWindowTest, HelperUnreachableTwiceShowsTheFailureBox) {
  App& app = open_window();
  queue_faults(Json::array({Json{{"kind", "reset"}, {"match", "/api/v1/rule-helper"}},
                            Json{{"kind", "reset"}, {"match", "/api/v1/rule-helper"}}}));
  type(kRule);
  ui().parse_rule_button->click();
  ASSERT_TRUE(wait_until([&] { return !app.rule_helper_running; }, 20000));
  EXPECT_EQ(helper_requests(), 2);
  EXPECT_EQ(boxes_, std::vector<std::string>{"error 规则解析失败 原因：\n无法连接 QIV 服务器。\n\n处理建议：\n"
                                             "请检查网络连接后重新尝试。\n\n错误代码：\nQIV_API_UNREACHABLE"});
  EXPECT_EQ(status(), "规则解析暂时不可用：无法连接 QIV 服务器。 [QIV_API_UNREACHABLE]");
  // A failed analysis saves nothing.
  EXPECT_TRUE(load_doc()["rules"].empty());
}

TEST_F(RuleEditorWindowTest, HelperRefusingTheSessionLogsOut) {
  App& app = open_window();
  ASSERT_TRUE(fs::exists(qiv_app_paths::API_SESSION_PATH()));
  // A 401 from the helper counts as an expired login: the warning comes first, then the logout
  // hook.
  queue_faults(Json::array({Json{{"kind", "status"}, {"status", 401}, {"match", "/api/v1/rule-helper"}}}));
  type(kRule);
  ui().parse_rule_button->click();
  ASSERT_TRUE(wait_until([&] { return app.root_destroyed(); }, 20000));
  EXPECT_EQ(boxes_, (std::vector<std::string>{"warning 登录状态已失效 登录状态已失效，请重新登录。\n\n错误代码：AUTH_EXPIRED",
                                              "logout_api"}));
  // Logging out removes the saved session file and clears the manager's session.
  EXPECT_FALSE(fs::exists(qiv_app_paths::API_SESSION_PATH()));
  EXPECT_EQ(manager_->session(), nullptr);
  EXPECT_TRUE(app.api_logout_requested);
}

TEST_F(RuleEditorWindowTest, HangingHelperFallsBackToTheAnalysedTextEvenAfterAnEdit) {
  App& app = open_window();
  // The hang lasts 8 seconds, but the request is not tried again, and the analysis ends through
  // the compatibility parse.
  queue_faults(Json::array({Json{{"kind", "hang"}, {"seconds", 8}, {"match", "/api/v1/rule-helper"}}}));
  type(kRule);
  ui().parse_rule_button->click();
  // Waits until the request has arrived, so the edit lands while the analysis is still running.
  ASSERT_TRUE(wait_until([&] { return helper_requests() == 1; }));
  type("；改动");
  ASSERT_TRUE(wait_until([&] { return !app.rule_helper_running; }, 20000));
  ASSERT_TRUE(ui().rule_result_dialog);
  EXPECT_EQ(label_text(ui().rule_result_status_label), "规则成立");
  // The input shows the text that was sent for analysis, without the edit made meanwhile.
  EXPECT_EQ(_rule_input_text(app), kRule);
  EXPECT_EQ(status(), "规则解析成功；主解析未通过，已自动使用兼容解析完成。");
  EXPECT_NE(ui().rule_result_text->toPlainText().toStdString().find(kRule), std::string::npos);
  EXPECT_EQ(helper_requests(), 1) << "a time-out is never asked again";
  settle(300);
  ASSERT_TRUE(ui().rule_result_dialog->grab().save(QString::fromStdString(artifact("rule_parse_result_dialog.png").string()),
                                                   "PNG"));
  // Saving from the result dialog closes it and writes the analysed text, not the edited one.
  ui().rule_result_save_button->click();
  EXPECT_FALSE(ui().rule_result_dialog);
  const Json rules = load_doc()["rules"];
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["source_text"], "滚球;65分钟以上;方向=小球;金额=50");
}

}  // namespace
}  // namespace qiv_pc_control::test
