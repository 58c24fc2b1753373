/*
 * Gives a new panel state an empty selection list for each scope mode and maps scope modes to
 * their labels; label_text reads a label without failing on null.
 */
#include "qiv_pc_control/rules_panel/panel_state.hpp"

#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_panel/scrollbars.hpp"

namespace qiv_pc_control {

RulesPanelState::RulesPanelState() {
  for (std::string_view mode : SCOPE_MODES) match_scope_selections[std::string(mode)] = qiv::Json::array();
}

RulesPanelState::~RulesPanelState() = default;

std::string_view scope_mode_label(std::string_view mode) {
  if (mode == "all") return "全部比赛";
  if (mode == "league") return "按联赛";
  if (mode == "match") return "按比赛";
  if (mode == "team") return "按球队";
  // A mode that is not known is shown as its own name.
  return mode;
}

std::string label_text(const QLabel* label) { return label ? label->text().toStdString() : std::string(); }

}  // namespace qiv_pc_control
