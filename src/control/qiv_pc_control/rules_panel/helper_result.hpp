#pragma once
// The outcome of a smart parse on the GUI thread: the request's progress lines, the
// status line, the analysis or the failure in the (hidden) preview, then the yes/no
// confirmation and the save, the parse-result dialog, the error box "规则解析失败", or
// the logout of a dead session. Where the helper's analysis cannot be used, the window
// parses the input locally itself (its own fallback). Nothing here lets an error
// escape: the UI result drain always goes on with the next result.
#include <any>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_api_auth/rule_helper.hpp"
#include "qiv_api_auth/rule_helper_result.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;
struct AppParts;

// The helper's failure codes after which the window falls back by itself (any
// RuleSyncError too). The time-out is not among them: the service has its own fallback
// for it, and a time-out outside that path is reported.
inline constexpr std::string_view RULE_SMART_SEMANTIC_ERROR_CODES[] = {"RULE_VALIDATION_ERROR",
                                                                       "RULE_HELPER_BAD_RESPONSE"};

bool _smart_rule_semantic_failure(const std::exception_ptr& error);
// "PRIMARY_WARNINGS", "PRIMARY_UNRECOGNIZED" or "".
std::string _smart_rule_result_fallback_reason(const qiv_api_auth::RuleHelperResult& analysis);

// "原因：\n…\n\n处理建议：\n…\n\n错误代码：\n…".
std::string _rule_helper_error_text(const qiv_api_auth::RuleHelperFailureInfo& info);
void _render_rule_helper_failure(App& app, const qiv_api_auth::RuleHelperFailureInfo& info);
// True when saving is blocked (warnings or unrecognised texts).
bool _render_rule_helper_result(App& app, const qiv_api_auth::RuleHelperResult& analysis);
// The window's local fallback with the request's scope; true when it gave a valid rule.
bool _run_smart_rule_fallback(App& app, const std::optional<qiv::Json>& scope, const std::string& reason);

// The handler of the UI result "rule_helper" (a RuleHelperOutcome).
void _rule_helper_finished(App& app, const std::any& outcome) noexcept;

// The editor's command parts and this handler into a parts table.
void install_rule_editor_parts(AppParts& parts);

}  // namespace qiv_pc_control
