/*
 * Fills a parts table with the rules panel's entry points, as lambdas that forward to the panel's
 * functions. It also includes the scope selector's and the rule editor's own parts, so the
 * "rule_push", "rule_helper" and "cloud_rules" result handlers all end up in ui_handlers.
 */
#include "qiv_pc_control/rules_panel/install.hpp"

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_panel/build.hpp"
#include "qiv_pc_control/rules_panel/cloud_sync.hpp"
#include "qiv_pc_control/rules_panel/helper_result.hpp"
#include "qiv_pc_control/rules_panel/saved_rules.hpp"
#include "qiv_pc_control/rules_panel/scope_selector.hpp"

namespace qiv_pc_control {

void install_rules_panel_parts(AppParts& parts) {
  parts.build_rules = [](App& app, QWidget* panel) { build_rules(app, panel); };
  parts.refresh_rules = [](App& app) { refresh_rules(app); };
  parts.set_rule_sync_status = [](App& app, const std::string& text) { _set_rule_sync_status(app, text); };
  parts.push_new_rule = [](App& app, const std::string& source_text) { _push_new_rule(app, source_text); };
  parts.ui_handlers["rule_push"] = [](App& app, const std::any& outcome) { _rule_push_finished(app, outcome); };
  // Later assignments to the same key replace earlier ones, so the order of these calls decides
  // which entry wins on a clash.
  install_scope_selector_parts(parts);
  install_rule_editor_parts(parts);
  parts.ui_handlers["cloud_rules"] = [](App& app, const std::any& outcome) { _cloud_rules_finished(app, outcome); };
}

}  // namespace qiv_pc_control
