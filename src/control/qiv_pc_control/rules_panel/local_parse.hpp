#pragma once
// The rule editor's local reading of a sentence: the rule input runs through the local
// rule parser, the outcome goes into the (hidden) analysis preview and the validation
// badge, and App::parsed_rule keeps the one rule a save may store. Also loading a
// saved rule back into the editor, and the scope helpers the editor's actions share.
// GUI thread only.
#include <optional>
#include <string>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// Whether the window has the match-scope selector (the rules panel is built).
bool has_match_scope_selector(const App& app);
// The all-matches scope: version 1, mode "all", no items.
qiv::Json all_matches_scope();
// The scope an action works with and its problems: the selector's validated scope, or
// the all-matches scope without problems when there is no selector.
std::pair<qiv::Json, std::vector<std::string>> selected_scope_with_problems(App& app);
// The warning "比赛范围未完成" listing the problems ("- " lines); false when there are none.
bool warn_scope_problems(App& app, const std::vector<std::string>& problems);

// Parses the input with `selected_scope` (none: the selector's current scope,
// unvalidated, or no scope without a selector), rewrites the preview and the badge,
// sets App::parsed_rule; true when the rule holds.
bool parse_rule(App& app, const std::optional<qiv::Json>& selected_scope = std::nullopt);

// Double click on the saved-rules list: the selected rule's sentence and scope into the
// editor, then a local parse. Nothing for no row or the placeholder row.
void load_selected_rule(App& app);

}  // namespace qiv_pc_control
