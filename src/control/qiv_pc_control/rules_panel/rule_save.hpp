#pragma once
// The one way the rule editor stores a rule: the scope is settled, the input is parsed
// again, the engine's rule check runs, a second rule with the same sentence needs a
// yes, and the rule service appends the rule to the account's rules document; then the
// "规则保存" control-log block, the list, the preview's saved line and the cloud push.
// GUI thread only.
#include <optional>
#include <string>

#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// `validated_scope`: a scope the caller has validated (none: the selector's, validated
// here, or all matches without a selector); `source`: "parse" or "helper", logged.
// True when the rule was stored. False when it was refused, the user declined, or the
// rules document could not be read or written or the rule service refused the rule; in
// the last cases an error box "规则保存失败" shows the message and nothing is stored.
bool save_rule(App& app, const std::optional<qiv::Json>& validated_scope = std::nullopt,
               const std::string& source = "parse");

}  // namespace qiv_pc_control
