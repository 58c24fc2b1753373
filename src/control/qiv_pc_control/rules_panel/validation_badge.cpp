/*
 * Maps an analysis state to the badge's word and colours, and paints the rule-validation label
 * with them.
 */
#include "qiv_pc_control/rules_panel/validation_badge.hpp"

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"

namespace qiv_pc_control {

// Matching is exact: "Valid" or an empty state falls through to the neutral look.
BadgeLook badge_look(std::string_view state) {
  if (state == "valid") return {"规则成立", "#17251d", RULE_SUCCESS_FOREGROUND};
  if (state == "invalid") return {"规则不成立", "#2a191a", RULE_WARNING_FOREGROUND};
  return {"未解析", UI_SURFACE_ALT, UI_MUTED};
}

void _set_rule_validation_status(App& app, const std::string& /*text*/, const std::string& state) {
  if (!app.rules_ui || !app.rules_ui->rule_validation_label) return;
  const BadgeLook look = badge_look(state);
  QLabel* label = app.rules_ui->rule_validation_label;
  label->setText(qs(look.text));
  // 9 pt bold, with 7 px padding at the sides and 4 px above and below.
  style_label(label, look.background, look.foreground, {9, true}, 7, 4);
}

}  // namespace qiv_pc_control
