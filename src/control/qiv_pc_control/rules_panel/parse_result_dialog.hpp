#pragma once
// The parse-result dialog: the whole understanding of a rule (the analysis preview's
// text with the match scope it will be saved with), whether it holds, and the buttons
// "保存规则" and "关闭". It is modal but does not block its caller; at most one is open
// (RulesPanelState::rule_result_dialog). Its save uses the scope it was opened with.
// GUI thread only.
#include <optional>
#include <utility>

#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;
struct WorkArea;

inline constexpr int RULE_RESULT_WIDTH = 740;
inline constexpr int RULE_RESULT_HEIGHT = 480;

// A local parse of the input followed by the dialog; nothing calls it but tests.
// False for a rule that does not hold and for an incomplete match scope (warning box).
bool parse_rule_with_dialog(App& app);

// Replaces an open dialog by a new one for `valid` and `selected_scope` (none: the save
// settles the scope itself) and returns at once.
void _show_rule_parse_result_dialog(App& app, bool valid, const std::optional<qiv::Json>& selected_scope = std::nullopt);
void _close_rule_parse_result_dialog(App& app);
// The dialog's save: save_rule with the captured scope and the source "parse"; closes
// the dialog when the rule was stored.
bool _save_rule_from_parse_dialog(App& app, const std::optional<qiv::Json>& captured_scope);

}  // namespace qiv_pc_control
