// The rule editor behind "解析规则": the rule-parse log, the handling of the rule
// helper's outcome (render, confirmation and save, the window's own fallback, failures
// and a dead session), the local parse, the save and the parse-result dialog. Outcomes
// are handed to the handler directly; the worker and the vendor service are covered
// end to end (tests/e2e/rules_panel).
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "panel_fixture.hpp"
#include "qiv_api_auth/errors.hpp"
#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/rules_panel/helper_result.hpp"
#include "qiv_pc_control/rules_panel/local_parse.hpp"
#include "qiv_pc_control/rules_panel/parse_result_dialog.hpp"
#include "qiv_pc_control/rules_panel/rule_save.hpp"
#include "qiv_pc_control/rules_panel/smart_parse.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "qiv_rule_parser_v4/explain.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"

namespace qiv_pc_control::test {
namespace {

using qiv::Json;
using qiv_api_auth::QivApiError;
using qiv_api_auth::RuleHelperResult;

// Both sentences parse, and kOtherRule differs in its minute, direction and amount, so saving one
// after the other is never treated as a duplicate source text.
constexpr const char* kRule = "滚球；65分钟以上；方向=小球；金额=50";
constexpr const char* kOtherRule = "滚球；70分钟以上；方向=大球；金额=30";

Json all_scope() { return all_matches_scope(); }
// The sentence as the parser stores it (normalised).
std::string stored_text(const std::string& text) {
  // Stored rules carry the parser's normalised source_text, so expected values come from the
  // parser instead of the raw sentence.
  return qiv_rule_parser_v4::parse_rule_text(text).rule["source_text"].get<std::string>();
}

// The analysis the helper path accepts for `text`: the local parser's reading.
RuleHelperResult analysis_of(const std::string& text) {
  // An empty recognized object and the local parser's own rule give the helper path an analysis it
  // accepts without extra server lines.
  RuleHelperResult a;
  a.rule_text = text;
  a.recognized = Json::object();
  a.parsed_rule = qiv_rule_parser_v4::parse_rule_text(text).rule;
  return a;
}

// With smart false, scope, events and path stay empty (the untagged form); with smart true they
// are filled as on the smart path. The failure test shows that the handler's choice depends on
// whether path is set.
RuleHelperOutcome error_outcome(std::exception_ptr error, bool smart) {
  RuleHelperOutcome o;
  o.kind = "error";
  o.error = std::move(error);
  if (smart) {
    o.scope = all_scope();
    o.events = std::vector<ProgressEvent>{};
    o.path = "smart";
  }
  return o;
}

// The scope defaults to all matches, and method decides between the confirm-and-save flow
// ("primary") and the result dialog ("fallback").
RuleHelperOutcome ok_outcome(const RuleHelperResult& analysis, const std::string& method,
                             std::optional<Json> scope = all_scope()) {
  RuleHelperOutcome o;
  o.kind = "ok";
  o.result = qiv_rule_service::SmartRuleParseResult{analysis, method, 1, "", std::nullopt};
  o.scope = std::move(scope);
  o.events = std::vector<ProgressEvent>{};
  o.path = "smart";
  return o;
}

class RuleEditorTest : public RulesPanelTest {
 protected:
  void SetUp() override {
    RulesPanelTest::SetUp();
    parts_.logout_on_invalid_session = [this](App&, const QivApiError& e) {
      calls_.push_back("logout " + e.code() + " " + std::to_string(e.http_status()) + " " + e.message());
    };
  }
  // The outcome is wrapped in std::any, as the UI queue hands it over, so the real handler runs
  // synchronously.
  void finish(const RuleHelperOutcome& outcome) { _rule_helper_finished(*app_, std::any(outcome)); }
  std::string status() { return rule_sync_status(*app_); }
  std::string preview() { return ui().preview->toPlainText().toStdString(); }
  Json stored_rules() { return Json::parse(rules_file())["rules"]; }
  QDialog* dialog() { return ui().rule_result_dialog; }
  std::string dialog_text() { return ui().rule_result_text->toPlainText().toStdString(); }
};

TEST(RuleParseLog, LineFormsOfEventsAndValues) {
  // Fields follow the event name as key=value in insertion order; true prints as "True", and
  // strings are written raw, spaces included.
  EXPECT_EQ(rule_parse_log_line("FINAL", Json{{"method", "fallback"}, {"ai_call_count", 1}}),
            "[规则解析] FINAL method=fallback ai_call_count=1");
  EXPECT_EQ(rule_parse_log_line("PRIMARY_OK", Json::object()), "[规则解析] PRIMARY_OK");
  EXPECT_EQ(rule_parse_log_line("X", Json{{"flag", true}, {"odds", 0.85}, {"text", "a b"}}),
            "[规则解析] X flag=True odds=0.85 text=a b");
}

TEST_F(RuleEditorTest, LogWritesTheControlBlockInFieldOrderAndNeverRaises) {
  App& app = make_app();
  _rule_parse_log(app, "FINAL", Json{{"method", "fallback"}, {"ai_call_count", 1}});
  const std::string log = control_log();
  const size_t at = log.rfind("[规则解析]");
  ASSERT_NE(at, std::string::npos);
  // In the control log the same call writes one field per line with CRLF endings, event first and
  // then the fields in order.
  EXPECT_NE(log.find("event=FINAL\r\nmethod=fallback\r\nai_call_count=1\r\n", at), std::string::npos) << log;

  // An unwritable control log: nothing escapes.
  std::filesystem::remove(CONTROL_LOG_PATH());
  // A directory where the log file should be makes the write fail, and _rule_parse_log must
  // swallow that.
  std::filesystem::create_directories(CONTROL_LOG_PATH());
  EXPECT_NO_THROW(_rule_parse_log(app, "PRIMARY_BEGIN", Json{{"ai_call_count", 1}}));
  std::filesystem::remove_all(CONTROL_LOG_PATH());
}

TEST_F(RuleEditorTest, FailuresFallBackReportOrBoxByPathAndCode) {
  struct Case {
    const char* name;
    RuleHelperOutcome outcome;
    bool falls_back;
  };
  const auto bad = std::make_exception_ptr(QivApiError(qiv_api_auth::errors::RULE_HELPER_BAD_RESPONSE, 502));
  const auto timeout = std::make_exception_ptr(QivApiError(qiv_api_auth::errors::RULE_HELPER_TIMEOUT));
  const auto refused = std::make_exception_ptr(qiv_api_auth::RuleSyncError("本地不通过"));
  // Whether a failure falls back to the local parse depends on both path and error: an untagged
  // bad response or local refusal falls back, while a tagged bad response and an untagged time-out
  // are reported in an error box, the status and the preview.
  const Case cases[] = {
      {"untagged bad response", error_outcome(bad, false), true},
      {"tagged bad response", error_outcome(bad, true), false},
      {"untagged time-out", error_outcome(timeout, false), false},
      {"untagged local refusal", error_outcome(refused, false), true},
  };
  for (const Case& c : cases) {
    make_app();
    _set_rule_input_text(*app_, kRule);
    // The flag is set first to prove that the handler clears it on every outcome, fallback or
    // failure.
    app_->rule_helper_running = true;
    calls_.clear();
    finish(c.outcome);
    EXPECT_FALSE(app_->rule_helper_running) << c.name;
    if (c.falls_back) {
      EXPECT_TRUE(calls_starting("error ").empty()) << c.name;
      ASSERT_TRUE(dialog()) << c.name;
      EXPECT_EQ(label_text(ui().rule_result_status_label), "规则成立") << c.name;
      EXPECT_EQ(status(), "规则解析成功；主解析未通过，已自动使用兼容解析完成。") << c.name;
      EXPECT_TRUE(app_->parsed_rule.is_object()) << c.name;
    } else {
      EXPECT_FALSE(dialog()) << c.name;
      const auto info = qiv_api_auth::rule_helper_failure_info(c.outcome.error);
      EXPECT_EQ(status(), "规则解析暂时不可用：" + info.reason + " [" + info.code + "]") << c.name;
      EXPECT_EQ(calls_starting("error "), std::vector<std::string>{"error 规则解析失败 原因：\n" + info.reason +
                                                                    "\n\n处理建议：\n" + info.advice + "\n\n错误代码：\n" +
                                                                    info.code})
          << c.name;
      EXPECT_EQ(preview(), "⚠ 规则警告\n• " + info.reason + "\n\n错误代码：" + info.code +
                               "\n\n此规则当前不能保存，请先修改以上问题。\n")
          << c.name;
      EXPECT_TRUE(app_->parsed_rule.is_null()) << c.name;
    }
    const std::string log = control_log();
    EXPECT_EQ(log.find("reason=" + qiv_api_auth::rule_helper_failure_info(c.outcome.error).code) != std::string::npos,
              !c.outcome.path.has_value())
        << c.name << ": the untagged path logs PRIMARY_FAILED itself";
    // Each case closes the dialog, drops the app and root, and removes the log, so the next case
    // starts with a fresh window and an empty log.
    _close_rule_parse_result_dialog(*app_);
    app_.reset();
    delete root_.data();
    std::filesystem::remove(CONTROL_LOG_PATH());
  }
}

TEST_F(RuleEditorTest, DeadSessionClearsItAndLogsOutWithoutAnErrorBox) {
  for (const std::string& code : {"AUTH_EXPIRED", "TOKEN_INVALID"}) {
    App& app = make_app();
    app.api_manager->credentials().save_api_session("tok", "qiv-tester", "", "acct-42");
    ASSERT_TRUE(std::filesystem::exists(qiv_app_paths::API_SESSION_PATH()));
    calls_.clear();
    const auto error = code == "AUTH_EXPIRED" ? QivApiError(qiv_api_auth::errors::AUTH_EXPIRED, 401)
                                              : QivApiError(qiv_api_auth::errors::TOKEN_INVALID, 401);
    finish(error_outcome(std::make_exception_ptr(error), true));
    const std::string info_code = code == "AUTH_EXPIRED" ? "AUTH_EXPIRED" : "RULE_HELPER_ERROR";
    const std::string reason = code == "AUTH_EXPIRED" ? "登录状态已失效，请重新登录。" : "规则解释未能完成。";
    // calls_ holds only the logout, so a dead session opens no error box. The session file is
    // removed and the in-memory session is cleared.
    EXPECT_EQ(calls_, std::vector<std::string>{"logout TOKEN_INVALID 401 " + reason + "\n\n错误代码：" + info_code});
    EXPECT_FALSE(std::filesystem::exists(qiv_app_paths::API_SESSION_PATH())) << code;
    EXPECT_EQ(app.api_manager->session(), nullptr) << code;
    EXPECT_EQ(status(), "规则解析暂时不可用：" + reason + " [" + info_code + "]");
    app_.reset();
    delete root_.data();
  }
}

TEST_F(RuleEditorTest, RenderingShowsRecognisedValuesNotesAndBlocks) {
  App& app = make_app();
  RuleHelperResult a = analysis_of(kRule);
  // Blank and null values are left out and the rest keep insertion order; true prints as "True",
  // and score_condition becomes "精确比分：主队 2 : 1 客队".
  a.recognized = Json{{"phase", "live"},        {"blank", "  "},      {"none", nullptr}, {"live", true},
                      {"stake", 50},            {"odds", 0.85},
                      {"score_condition", Json{{"type", "exact"}, {"home", 2}, {"away", 1}}}};
  a.parser_recognized = {"阶段：滚球"};
  a.parser_notes = {"提示一"};
  // It returns false when nothing blocks the save and keeps the helper's parsed rule as
  // app.parsed_rule.
  EXPECT_FALSE(_render_rule_helper_result(app, a));
  EXPECT_EQ(preview(), std::string("标准规则：\n") + kRule +
                           "\n\n服务器已识别：\n• phase: live\n• live: True\n• stake: 50\n• odds: 0.85\n"
                           "• 精确比分：主队 2 : 1 客队\n\n本地 V4 最终识别：\n• 阶段：滚球\n\n⚠ 规则警告\n• 提示一\n\n"
                           "✅ 规则成立，可以保存\n");
  EXPECT_EQ(app.parsed_rule, a.parsed_rule);

  RuleHelperResult blocked = analysis_of(kRule);
  blocked.warnings = {"方向冲突"};
  blocked.unrecognized = {"神秘条件"};
  // Warnings or unrecognised text make it return true, list each under its own code, add the
  // cannot-save line and clear app.parsed_rule; an empty recognized object prints "（无）".
  EXPECT_TRUE(_render_rule_helper_result(app, blocked));
  const std::string p = preview();
  EXPECT_NE(p.find("服务器已识别：\n（无）\n"), std::string::npos) << p;
  EXPECT_NE(p.find("• " + qiv_rule_parser_v4::human_rule(blocked.parsed_rule)), std::string::npos) << p;
  EXPECT_NE(p.find("\n⚠ 规则警告\n• 方向冲突\n错误代码：RULE_CONFLICT\n\n⚠ 未识别内容\n• “神秘条件”\n"
                   "错误代码：RULE_UNRECOGNIZED\n\n此规则当前不能保存，请先修改以上问题。\n"),
            std::string::npos)
      << p;
  EXPECT_TRUE(app.parsed_rule.is_null());
}

TEST_F(RuleEditorTest, ConfirmedHelperAnalysisIsSavedWithTheRequestScope) {
  App& app = make_app();
  _set_rule_input_text(app, "滚球 65分钟以上 小球 50");
  finish(ok_outcome(analysis_of(kRule), "primary"));
  // The confirmation text is the picked scope block, the helper's standard sentence and a fixed
  // question; yes saves and records every scope stage in the log.
  EXPECT_EQ(calls_starting("ask "), std::vector<std::string>{std::string("ask 确认并保存识别结果 比赛范围：全部比赛\n\n标准规则：\n") +
                                                              kRule + "\n\n已通过本地 parser 和 validator。确认保存此规则？"});
  EXPECT_EQ(status(), "规则解析成功，已确认并保存");
  // The input takes the analysed sentence, not the user's looser wording.
  EXPECT_EQ(_rule_input_text(app), kRule) << "the input takes the helper's wording";
  const Json rules = stored_rules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["source_text"], stored_text(kRule));
  EXPECT_EQ(rules[0]["enabled"], true);
  EXPECT_EQ(rules[0]["match_scope"]["mode"], "all");
  const std::string log = control_log();
  EXPECT_NE(log.find("source=helper\r\nrequested_scope=all\r\nvalidated_scope=all\r\nfinal_persisted_scope=all\r\n"
                     "match_id=-\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(rows().size(), 1u);

  // Declined: nothing stored, input untouched.
  answer_yes_ = false;
  _set_rule_input_text(app, "别的文字");
  finish(ok_outcome(analysis_of(kOtherRule), "primary"));
  EXPECT_EQ(status(), "规则解析已取消，未保存");
  EXPECT_EQ(_rule_input_text(app), "别的文字");
  EXPECT_EQ(stored_rules().size(), 1u);
}

TEST_F(RuleEditorTest, ServiceFallbackShowsTheDialogWithTheAnalysedTextInTheInput) {
  App& app = make_app();
  _set_rule_input_text(app, "用户之后改过的文字");
  // A "fallback" method skips the confirmation box and opens the result dialog with save enabled;
  // the input still takes the analysed sentence over the user's later edit.
  finish(ok_outcome(analysis_of(kRule), "fallback"));
  EXPECT_TRUE(calls_starting("ask ").empty());
  EXPECT_EQ(status(), "规则解析成功；主解析未通过，已自动使用兼容解析完成。");
  EXPECT_EQ(_rule_input_text(app), kRule);
  ASSERT_TRUE(dialog());
  EXPECT_TRUE(ui().rule_result_save_button->isEnabled());
  ui().rule_result_save_button->click();
  EXPECT_FALSE(dialog()) << "a stored rule closes the dialog";
  ASSERT_EQ(stored_rules().size(), 1u);
  EXPECT_EQ(stored_rules()[0]["source_text"], stored_text(kRule));
}

TEST_F(RuleEditorTest, DuplicateSentenceAsksAndNoLeavesEverythingAsItWas) {
  App& app = make_app();
  _set_rule_input_text(app, kRule);
  ASSERT_TRUE(save_rule(app, all_scope(), "parse"));
  const std::string file = rules_file();
  const std::string log = control_log();

  answer_yes_ = false;
  // A second save of the same source text asks first; a no leaves both the rules file and the
  // control log byte for byte as they were.
  EXPECT_FALSE(save_rule(app, all_scope(), "parse"));
  EXPECT_EQ(calls_starting("ask "), std::vector<std::string>{"ask 重复规则 已经存在相同原文，仍然再保存一份？"});
  EXPECT_EQ(rules_file(), file);
  EXPECT_EQ(control_log(), log);

  answer_yes_ = true;
  EXPECT_TRUE(save_rule(app, all_scope(), "parse"));
  const Json rules = stored_rules();
  ASSERT_EQ(rules.size(), 2u);
  // A yes stores a second copy under a new id.
  EXPECT_NE(rules[0]["id"], rules[1]["id"]);
}

// A reading the parser accepts but the engine refuses: the parser takes any match scope
// as it is given, the engine's check knows only scope version 1. Both the save and the
// window's own fallback refuse it before anything is stored.
TEST_F(RuleEditorTest, ExecutorRefusalStoresNothing) {
  Json unknown_scope = all_scope();
  unknown_scope["version"] = 2;
  // The parser accepts a version 2 scope, so only the engine's check can refuse it.
  ASSERT_TRUE(qiv_rule_parser_v4::parse_rule_text(kRule, &unknown_scope).errors.empty());
  const std::string refusal = "\n\n❌ 执行器校验失败，禁止保存：\n- MATCH_SCOPE_INVALID: unsupported_version\n";
  struct Case {
    const char* name;
    std::function<void(App&)> act;
    bool dialog;
  };
  const std::vector<Case> cases = {
      {"save", [&](App& app) { EXPECT_FALSE(save_rule(app, unknown_scope, "parse")); }, false},
      {"window fallback",
       [&](App&) {
         RuleHelperOutcome o = error_outcome(
             std::make_exception_ptr(QivApiError(qiv_api_auth::errors::RULE_HELPER_BAD_RESPONSE, 502)), false);
         o.scope = unknown_scope;
         finish(o);
       },
       true},
  };
  // An empty rules file is written first so its exact bytes can be compared after each case.
  write_rules(Json::array());
  const std::string file = rules_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App& app = make_app();
    _set_rule_input_text(app, kRule);
    c.act(app);
    EXPECT_EQ(label_text(ui().rule_validation_label), "规则不成立");
    EXPECT_TRUE(preview().ends_with(refusal)) << preview();
    EXPECT_TRUE(app.parsed_rule.is_null());
    EXPECT_EQ(rules_file(), file);
    EXPECT_TRUE(calls_starting("ask ").empty());
    // Only the window's fallback opens the dialog, and there the save button is disabled and the
    // log records FALLBACK_FAILED, then FINAL with method=failed.
    ASSERT_EQ(dialog() != nullptr, c.dialog);
    if (c.dialog) {
      EXPECT_FALSE(ui().rule_result_save_button->isEnabled());
      EXPECT_EQ(status(), "规则解析失败，请根据解析结果修改规则");
      const std::string log = control_log();
      EXPECT_NE(log.find("event=FALLBACK_FAILED"), std::string::npos) << log;
      EXPECT_NE(log.find("event=FINAL\r\nmethod=failed"), std::string::npos) << log;
      _close_rule_parse_result_dialog(app);
    }
    app_.reset();
    delete root_.data();
  }
}

TEST_F(RuleEditorTest, UnreadableRulesFileIsAnErrorBoxAndTheNextResultIsStillHandled) {
  App& app = make_app();
  // "42" is valid JSON but not a rules object, so saving fails with an error box and leaves the
  // file untouched.
  write_rules_file("42");
  finish(ok_outcome(analysis_of(kRule), "primary"));
  EXPECT_EQ(calls_starting("error "), std::vector<std::string>{"error 规则保存失败 规则文件格式错误。"});
  EXPECT_EQ(status(), "规则解析完成，但本地保存失败");
  EXPECT_EQ(rules_file(), "42");

  // The drain goes on: a queued outcome and a new request are handled.
  write_rules(Json::array());
  // The outcome goes through the UI queue this time, so the drain must still work after the failed
  // save above.
  app.post_ui_result("rule_helper", ok_outcome(analysis_of(kOtherRule), "primary"));
  app._drain_ui_queue();
  EXPECT_EQ(status(), "规则解析成功，已确认并保存");
  EXPECT_EQ(stored_rules().size(), 1u);
}

TEST_F(RuleEditorTest, LocalParseWritesThePreviewForBothVerdicts) {
  App& app = make_app();
  _set_rule_input_text(app, kRule);
  // The preview is the verdict line and human_rule, then the "已识别原文" and "提示" sections, each shown
  // only when its list is not empty.
  ASSERT_TRUE(parse_rule(app));
  const Json scope = all_scope();
  const auto parsed = qiv_rule_parser_v4::parse_rule_text(kRule, &scope);
  std::string expected = "✅ 规则成立，可保存\n\n" + qiv_rule_parser_v4::human_rule(parsed.rule) + "\n";
  if (!parsed.recognized.empty()) {
    expected += "\n已识别原文：\n";
    for (const auto& r : parsed.recognized) expected += "- " + r + "\n";
  }
  if (!parsed.notes.empty()) {
    expected += "\n提示：\n";
    for (const auto& n : parsed.notes) expected += "- " + n + "\n";
  }
  EXPECT_EQ(preview(), expected);
  EXPECT_EQ(label_text(ui().rule_validation_label), "规则成立");

  _set_rule_input_text(app, "今天天气很好");
  // A sentence with no rule in it fails, clears parsed_rule and lists its problems under "问题".
  EXPECT_FALSE(parse_rule(app));
  EXPECT_TRUE(app.parsed_rule.is_null());
  EXPECT_EQ(preview().rfind("❌ 规则不成立，禁止保存\n\n问题：\n- ", 0), 0u) << preview();
  EXPECT_EQ(label_text(ui().rule_validation_label), "规则不成立");
}

TEST_F(RuleEditorTest, LoadingASavedRuleParsesItsSentenceAndIgnoresThePlaceholderRow) {
  App& app = make_app();
  // Row 0 of an empty list is the empty-state row; loading it leaves the input empty.
  select_row(0);
  app.parts.load_selected_rule(app);
  EXPECT_EQ(_rule_input_text(app), "");
  write_rules(Json::array({Json{{"id", "r1"}, {"name", "A"}, {"source_text", kRule}}}));
  // refresh_rules rereads the file, so row 0 becomes the saved rule and loading it also parses it.
  app.refresh_rules();
  select_row(0);
  app.parts.load_selected_rule(app);
  EXPECT_EQ(_rule_input_text(app), kRule);
  EXPECT_TRUE(app.parsed_rule.is_object());
}

TEST_F(RuleEditorTest, DialogVerdictTextAndOneAtATime) {
  App& app = make_app();
  _show_rule_parse_result_dialog(app, false);
  QPointer<QDialog> first = dialog();
  ASSERT_TRUE(first);
  EXPECT_EQ(label_text(ui().rule_result_status_label), "规则不成立");
  EXPECT_EQ(label_background(ui().rule_result_status_label), "#2a191a");
  EXPECT_FALSE(ui().rule_result_save_button->isEnabled());
  // With no text to show, the dialog uses the all-matches block and "暂无详细解析内容。".
  EXPECT_EQ(dialog_text(), "比赛范围：全部比赛\n\n标准规则：\n暂无详细解析内容。");
  EXPECT_EQ(first->windowTitle().toStdString(), "QIV - 规则解析结果");
  EXPECT_TRUE(first->isModal());

  _show_rule_parse_result_dialog(app, true, all_scope());
  // The earlier dialog is removed through deleteLater; running pending DeferredDelete events lets
  // the QPointer turn null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first) << "the earlier dialog is gone";
  ASSERT_TRUE(dialog());
  EXPECT_EQ(label_text(ui().rule_result_status_label), "规则成立");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog(), &escape);
  // Escape closes the dialog and clears the panel's pointer at once.
  EXPECT_FALSE(dialog());
}

TEST_F(RuleEditorTest, DialogIsPlacedInsideTheWorkArea) {
  struct Case {
    WorkArea area;
    QRect main;
    QPoint expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, {100, 100, 1200, 800}, {100 + 230, 100 + 160}},  // centred
      {{0, 0, 1920, 1040}, {1500, 700, 600, 300}, {1920 - 740, 1040 - 480}},  // pushed back in
      {{50, 40, 700, 400}, {0, 0, 1200, 800}, {50, 40}},                       // area smaller than the dialog
  };
  for (const Case& c : cases) {
    const auto [x, y] = centred_window_position(c.main.x(), c.main.y(), c.main.width(), c.main.height(),
                                                RULE_RESULT_WIDTH, RULE_RESULT_HEIGHT, c.area);
    EXPECT_EQ(QPoint(x, y), c.expected);
  }
  App& app = make_app();
  // The work-area hook is swapped for an 800 by 600 area, and the real dialog must then fit inside
  // it.
  active_work_area_slot().set([](QWidget*) { return WorkArea{0, 0, 800, 600}; });
  _show_rule_parse_result_dialog(app, true);
  EXPECT_EQ(dialog()->size(), QSize(RULE_RESULT_WIDTH, RULE_RESULT_HEIGHT));
  EXPECT_LE(dialog()->x() + RULE_RESULT_WIDTH, 800);
  EXPECT_LE(dialog()->y() + RULE_RESULT_HEIGHT, 600);
}

TEST_F(RuleEditorTest, DialogSaveUsesTheScopeCapturedAtOpening) {
  App& app = make_app();
  _set_rule_input_text(app, kRule);
  const Json league = {{"version", 1},
                       {"mode", "league"},
                       {"items", Json::array({Json{{"kind", "league"}, {"league_id", "L1"}, {"display_name", "英超"},
                                                   {"league_key", "英超"}}})}};
  ASSERT_TRUE(parse_rule(app, all_scope()));
  _show_rule_parse_result_dialog(app, true, all_scope());
  // The selector changes after opening; the dialog's save does not look at it.
  ui().match_scope_mode_var = "league";
  ui().match_scope_selections["league"] = league["items"];
  ui().rule_result_save_button->click();
  ASSERT_EQ(stored_rules().size(), 1u);
  EXPECT_EQ(stored_rules()[0]["match_scope"]["mode"], "all");
}

}  // namespace
}  // namespace qiv_pc_control::test
