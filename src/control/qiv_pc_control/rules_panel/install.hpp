#pragma once
// Puts the rules panel's parts into an App's parts table: the panel build, the rule
// listing, the status line, the cloud push and the handlers of "rule_push" and
// "cloud_rules".
namespace qiv_pc_control {

struct AppParts;
void install_rules_panel_parts(AppParts& parts);

}  // namespace qiv_pc_control
