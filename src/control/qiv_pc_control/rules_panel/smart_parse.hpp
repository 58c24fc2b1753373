#pragma once
// "解析规则": the typed rule goes to the rule analysis service (the vendor's rule helper
// first, the local parser as its fallback) on a worker thread. The worker takes its
// snapshot (text, scope, the account manager and the result queue) before it starts,
// touches nothing of the window, and always posts exactly one outcome "rule_helper",
// which the helper-result handler renders on the GUI thread. Also the rule-parse log:
// one pane line and one "规则解析" control-log block per progress event.
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qiv_api_auth/rule_helper_result.hpp"
#include "qiv_rule_service/analysis.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// One progress event: its name and its fields in order.
using ProgressEvent = std::pair<std::string, qiv::Json>;

// The outcome of one request. The worker always fills every position (kind, value,
// scope, events, path "smart"); other producers may leave out the scope, the events
// and the path. A value is the service's result, a bare analysis, or the error.
struct RuleHelperOutcome {
  std::string kind;  // "ok" or "error"; anything but "error" counts as success
  std::optional<qiv_rule_service::SmartRuleParseResult> result;
  std::optional<qiv_api_auth::RuleHelperResult> analysis;
  std::exception_ptr error;
  std::optional<qiv::Json> scope;
  std::optional<std::vector<ProgressEvent>> events;
  std::optional<std::string> path;
};

// The button's command; a click while a request runs changes nothing.
void parse_rule_smart(App& app);
// The same action under its other name.
void use_rule_helper(App& app);

// "[规则解析] EVENT name=value ..." with the values in their plain text form.
std::string rule_parse_log_line(const std::string& event, const qiv::Json& fields);
// The line into the log pane (when there is one) and the control-log block; never raises.
void _rule_parse_log(App& app, const std::string& event, const qiv::Json& fields = qiv::Json::object()) noexcept;

}  // namespace qiv_pc_control
