/*
 * Handles a finished smart parse on the GUI thread. _rule_helper_finished clears the running flag,
 * replays the request's logged events, and passes the outcome to handle_failure or handle_success.
 * shared_path is true when the outcome's path is "smart"; on that path the PRIMARY_FAILED,
 * PRIMARY_OK and FINAL events are not logged here, and a failure never turns into a local
 * fallback. A usable success is drawn into the preview, confirmed with the user and saved.
 * Warnings, unrecognised text, a blocked render or a semantic failure lead instead to
 * _run_smart_rule_fallback, which parses locally, checks the result with the runner's validator
 * and opens the parse-result dialog.
 */
#include "qiv_pc_control/rules_panel/helper_result.hpp"

#include <QTextEdit>
#include <algorithm>
#include <stdexcept>

#include "qiv_api_auth/errors.hpp"
#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_panel/build.hpp"
#include "qiv_pc_control/rules_panel/cloud_sync.hpp"
#include "qiv_pc_control/rules_panel/confirmation_text.hpp"
#include "qiv_pc_control/rules_panel/local_parse.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/parse_result_dialog.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/rule_save.hpp"
#include "qiv_pc_control/rules_panel/smart_parse.hpp"
#include "qiv_pc_control/rules_panel/validation_badge.hpp"
#include "qiv_rule_parser_v4/explain.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"
#include "qiv_rule_service/analysis.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_control {

using qiv::Json;
using qiv_api_auth::QivApiError;
using qiv_api_auth::RuleHelperFailureInfo;
using qiv_api_auth::RuleHelperResult;

namespace {

// Shared by a service-side fallback success and a successful local fallback.
constexpr const char* kFallbackDone = "规则解析成功；主解析未通过，已自动使用兼容解析完成。";
// The line breaks on both sides set the notice apart from the preview text around it.
constexpr const char* kBlocked = "\n此规则当前不能保存，请先修改以上问题。\n";

void status(App& app, const std::string& text) { _set_rule_sync_status(app, text); }

// fields is taken by value, so ai_call_count is added to this copy and the caller's object is left
// unchanged. Every event logged through here carries the count 1.
void log_event(App& app, const std::string& event, Json fields = Json::object()) {
  fields["ai_call_count"] = 1;
  _rule_parse_log(app, event, fields);
}

void clear_preview(App& app) {
  if (app.rules_ui && app.rules_ui->preview) app.rules_ui->preview->clear();
}

// The value of a recognised field as the preview shows it; "" skips it.
std::string recognized_line(const std::string& name, const Json& value) {
  if (value.is_null()) return {};
  // An exact score object with type "exact" reads as "• 精确比分：主队 <home> : <away> 客队". Any other
  // field shows as "• name: text", and is skipped when its value is null or its text is blank.
  if (name == "score_condition" && value.is_object() && value.value("type", Json()) == "exact") {
    return "• 精确比分：主队 " + qiv::text_form(value.value("home", Json())) + " : " +
           qiv::text_form(value.value("away", Json())) + " 客队\n";
  }
  const std::string text = qiv::text_form(value);
  if (qiv::text::strip(text).empty()) return {};
  return "• " + name + ": " + text + "\n";
}

// The vendor error's own code, or "" for any other error.
std::string own_api_code(const std::exception_ptr& error) {
  // Rethrowing is the only way to look inside an exception_ptr. A null pointer skips the throw,
  // and a non-QivApiError is swallowed; both cases return "".
  try {
    if (error) std::rethrow_exception(error);
  } catch (const QivApiError& e) {
    return e.code();
  } catch (...) {
  }
  return {};
}

// The session is dead: forget it here and on disk, then the session-invalid logout.
void logout_dead_session(App& app, const RuleHelperFailureInfo& info) {
  if (app.api_manager) {
    // A failure to clear the stored session is swallowed, so set_session(nullptr) below still
    // drops the in-memory session.
    try {
      app.api_manager->credentials().clear_api_session();
    } catch (...) {
      // The logout happens all the same.
    }
    app.api_manager->set_session(nullptr);
  }
  // The logout receives a TOKEN_INVALID error with status 401, carrying the helper's reason and
  // code in its message.
  const QivApiError expired("TOKEN_INVALID", info.reason + "\n\n错误代码：" + info.code, 401);
  app.parts.logout_on_invalid_session(app, expired);
}

void handle_failure(App& app, const RuleHelperOutcome& outcome, bool shared_path) {
  const RuleHelperFailureInfo info = qiv_api_auth::rule_helper_failure_info(outcome.error);
  // Only a failure off the shared path logs PRIMARY_FAILED. If it is also a semantic failure, it
  // returns right after the local fallback: no status line, no preview warning and no error box.
  if (!shared_path) {
    log_event(app, "PRIMARY_FAILED", Json{{"reason", info.code}});
    if (_smart_rule_semantic_failure(outcome.error)) {
      _run_smart_rule_fallback(app, outcome.scope, info.code);
      return;
    }
  }
  status(app, "规则解析暂时不可用：" + info.reason + " [" + info.code + "]");
  _render_rule_helper_failure(app, info);
  // An expired session is detected either by the helper's AUTH_EXPIRED code or by the vendor
  // error's own TOKEN_INVALID code. It logs the user out instead of showing the error box; the
  // status and preview are already written at this point.
  if (info.code == "AUTH_EXPIRED" || own_api_code(outcome.error) == "TOKEN_INVALID") {
    logout_dead_session(app, info);
    return;
  }
  if (app.prompts.show_error) app.prompts.show_error(app.root, "规则解析失败", _rule_helper_error_text(info));
}

void handle_success(App& app, const RuleHelperOutcome& outcome, bool shared_path) {
  std::string method;
  RuleHelperResult analysis;
  // The outcome carries either a wrapped result with its method or a bare analysis. With neither,
  // an empty analysis goes on and the method stays "".
  if (outcome.result) {
    method = outcome.result->method;
    analysis = outcome.result->analysis;
  } else if (outcome.analysis) {
    analysis = *outcome.analysis;
  }
  // Checked before anything is drawn. Warnings take precedence over unrecognised text, so an
  // analysis with both falls back with the reason PRIMARY_WARNINGS.
  const std::string reason = _smart_rule_result_fallback_reason(analysis);
  if (!reason.empty()) {
    log_event(app, "PRIMARY_FAILED", Json{{"reason", reason}});
    _run_smart_rule_fallback(app, outcome.scope, reason);
    return;
  }
  if (!shared_path) log_event(app, "PRIMARY_OK");
  // A true return means the render blocked saving and cleared parsed_rule, so the local fallback
  // takes over with the reason PRIMARY_RENDER_BLOCKED.
  if (_render_rule_helper_result(app, analysis)) {
    log_event(app, "PRIMARY_FAILED", Json{{"reason", "PRIMARY_RENDER_BLOCKED"}});
    _run_smart_rule_fallback(app, outcome.scope, "PRIMARY_RENDER_BLOCKED");
    return;
  }
  if (method == "fallback") {
    // The service read the request's text itself: the input shows that text again, so
    // that the dialog's save stores what the dialog shows even after later edits.
    _set_rule_input_text(app, analysis.rule_text);
    status(app, kFallbackDone);
    _show_rule_parse_result_dialog(app, true, outcome.scope);
    return;
  }
  status(app, "规则解析成功，等待确认");
  // The confirmation scope is the request's scope, else the parsed rule's match_scope, else null.
  Json confirm_scope;
  if (outcome.scope) {
    confirm_scope = *outcome.scope;
  } else if (analysis.parsed_rule.is_object()) {
    confirm_scope = analysis.parsed_rule.value("match_scope", Json());
  }
  // The helper's own wording is shown whole: no rule is given, so no line is dropped.
  const std::string question = _format_rule_confirmation_content(analysis.rule_text, confirm_scope) +
                               "\n\n已通过本地 parser 和 validator。确认保存此规则？";
  if (!shared_path) log_event(app, "FINAL", Json{{"method", "primary"}});
  // When no ask_yes_no prompt is installed, this counts as a no, and nothing is saved.
  if (!(app.prompts.ask_yes_no && app.prompts.ask_yes_no(app.root, "确认并保存识别结果", question))) {
    status(app, "规则解析已取消，未保存");
    return;
  }
  // The input takes the helper's standard text before save_rule runs. With the request's scope the
  // save gets that scope and the tag "helper"; otherwise save_rule is called with no arguments.
  _set_rule_input_text(app, analysis.rule_text);
  const bool saved = outcome.scope ? save_rule(app, outcome.scope, "helper") : save_rule(app);
  status(app, saved ? "规则解析成功，已确认并保存" : "规则解析完成，但本地保存失败");
}

}  // namespace

bool _smart_rule_semantic_failure(const std::exception_ptr& error) {
  // A null error is never semantic. Otherwise the service decides, using this window's list of
  // codes.
  return error && qiv_rule_service::_smart_semantic_failure(error, RULE_SMART_SEMANTIC_ERROR_CODES);
}

std::string _smart_rule_result_fallback_reason(const RuleHelperResult& analysis) {
  if (!analysis.warnings.empty()) return "PRIMARY_WARNINGS";
  if (!analysis.unrecognized.empty()) return "PRIMARY_UNRECOGNIZED";
  return "";
}

std::string _rule_helper_error_text(const RuleHelperFailureInfo& info) {
  return "原因：\n" + info.reason + "\n\n处理建议：\n" + info.advice + "\n\n错误代码：\n" + info.code;
}

void _render_rule_helper_failure(App& app, const RuleHelperFailureInfo& info) {
  clear_preview(app);
  preview_append(app, "⚠ 规则警告\n", RULE_WARNING_BOLD_TAG);
  preview_append(app, "• " + info.reason + "\n", RULE_WARNING_TAG);
  preview_append(app, "\n错误代码：" + info.code + "\n", RULE_WARNING_TAG);
  preview_append(app, kBlocked, RULE_WARNING_BOLD_TAG);
  // A failure leaves no rule that could be saved, so parsed_rule is cleared once the warning is
  // drawn.
  app.parsed_rule = nullptr;
}

bool _render_rule_helper_result(App& app, const RuleHelperResult& analysis) {
  clear_preview(app);
  preview_append(app, "标准规则：\n" + analysis.rule_text + "\n\n");
  preview_append(app, "服务器已识别：\n");
  bool any = false;
  if (analysis.recognized.is_object()) {
    for (const auto& [name, value] : analysis.recognized.items()) {
      const std::string line = recognized_line(name, value);
      if (line.empty()) continue;
      preview_append(app, line);
      any = true;
    }
  }
  if (!any) preview_append(app, "（无）\n");
  // When the helper sent no parser lines, the parsed rule's human wording is used as the single
  // line.
  preview_append(app, "\n本地 V4 最终识别：\n");
  const std::vector<std::string> local = analysis.parser_recognized.empty()
                                             ? std::vector<std::string>{qiv_rule_parser_v4::human_rule(analysis.parsed_rule)}
                                             : analysis.parser_recognized;
  for (const std::string& line : local) preview_append(app, "• " + line + "\n");

  // Saving is blocked only by warnings or unrecognised text. Parser notes appear under the warning
  // heading but never block.
  const bool blocked = !analysis.warnings.empty() || !analysis.unrecognized.empty();
  if (!analysis.warnings.empty() || !analysis.parser_notes.empty()) {
    preview_append(app, "\n⚠ 规则警告\n", RULE_WARNING_BOLD_TAG);
    for (const std::string& w : analysis.warnings) preview_append(app, "• " + w + "\n", RULE_WARNING_TAG);
    for (const std::string& n : analysis.parser_notes) preview_append(app, "• " + n + "\n", RULE_WARNING_TAG);
    // RULE_CONFLICT is shown only when there are warnings, not when there are notes alone.
    if (!analysis.warnings.empty()) preview_append(app, "错误代码：RULE_CONFLICT\n", RULE_WARNING_TAG);
  }
  if (!analysis.unrecognized.empty()) {
    preview_append(app, "\n⚠ 未识别内容\n", RULE_WARNING_BOLD_TAG);
    for (const std::string& u : analysis.unrecognized) preview_append(app, "• “" + u + "”\n", RULE_WARNING_TAG);
    preview_append(app, "错误代码：RULE_UNRECOGNIZED\n", RULE_WARNING_TAG);
  }
  if (blocked) {
    preview_append(app, kBlocked, RULE_WARNING_BOLD_TAG);
    app.parsed_rule = nullptr;
  } else {
    preview_append(app, "\n✅ 规则成立，可以保存\n", RULE_SUCCESS_TAG);
    app.parsed_rule = analysis.parsed_rule;
  }
  return blocked;
}

bool _run_smart_rule_fallback(App& app, const std::optional<Json>& scope, const std::string& reason) {
  log_event(app, "FALLBACK_BEGIN", Json{{"method", "decompose"}, {"reason", reason}});
  // parse_rule rewrites the preview and the badge and sets parsed_rule. A rule that parses is then
  // checked by the runner's validate_rule; any refusal overturns it, marks the badge invalid,
  // appends the refusals and clears parsed_rule.
  bool valid = parse_rule(app, scope);
  if (valid) {
    const std::vector<std::string> refusals = qiv_rule_runner_v3_5_auto::validate_rule(app.parsed_rule);
    if (!refusals.empty()) {
      valid = false;
      _set_rule_validation_status(app, "✖ 执行器校验失败，禁止保存", "invalid");
      preview_append(app, "\n\n❌ 执行器校验失败，禁止保存：\n");
      for (const std::string& r : refusals) preview_append(app, "- " + r + "\n");
      app.parsed_rule = nullptr;
    }
  }
  if (valid) {
    status(app, kFallbackDone);
    log_event(app, "FALLBACK_OK");
    log_event(app, "FINAL", Json{{"method", "fallback"}});
  } else {
    status(app, "规则解析失败，请根据解析结果修改规则");
    log_event(app, "FALLBACK_FAILED");
    log_event(app, "FINAL", Json{{"method", "failed"}});
  }
  // The parse-result dialog opens for both outcomes. It is told whether the rule is valid and is
  // given the request's scope.
  _show_rule_parse_result_dialog(app, valid, scope);
  return valid;
}

void _rule_helper_finished(App& app, const std::any& payload) noexcept {
  // Lowered before the try block, so the flag is cleared even when the handling below throws.
  app.rule_helper_running = false;
  try {
    // A payload of any other type throws bad_any_cast. That is reported below like any other error
    // instead of escaping this noexcept handler.
    const auto& outcome = std::any_cast<const RuleHelperOutcome&>(payload);
    const bool shared_path = outcome.path && *outcome.path == "smart";
    if (outcome.events) {
      for (const auto& [event, fields] : *outcome.events) _rule_parse_log(app, event, fields);
    }
    // Any kind other than "error" is handled as a success.
    if (outcome.kind == "error") {
      handle_failure(app, outcome, shared_path);
    } else {
      handle_success(app, outcome, shared_path);
    }
  } catch (const std::exception& e) {
    app.report_callback_error("App._rule_helper_finished", e);
  } catch (...) {
    app.report_callback_error("App._rule_helper_finished", std::runtime_error("unknown error"));
  }
}

// Each lambda only forwards the App, plus the payload for the "rule_helper" handler.
void install_rule_editor_parts(AppParts& parts) {
  parts.parse_rule_smart = [](App& app) { parse_rule_smart(app); };
  parts.load_selected_rule = [](App& app) { load_selected_rule(app); };
  parts.ui_handlers["rule_helper"] = [](App& app, const std::any& outcome) { _rule_helper_finished(app, outcome); };
}

}  // namespace qiv_pc_control
