#pragma once
// Loading the engine module, once per process: it takes its paths from the paths module
// (and sets the base module's state path), copies the DevTools list URL from the page
// bridge, saves the base module's scope test and rule match, and installs its own
// rule_match_v35 and scope_matches_v35 in their place for every caller of the base
// module. A second load() changes nothing.
#include <filesystem>
#include <functional>

#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "util/hook_slot.hpp"

namespace qiv_rule_runner_v3_5_auto {

void load();
bool loaded();

// Values taken at load (they do not follow later changes of their sources).
std::filesystem::path VERIFIED_PATH();
std::filesystem::path RULE_DIAG_PATH();
std::filesystem::path BASE();

// The base module's own scope test and rule match, as they were before load() replaced
// them. Throws std::logic_error before load().
const std::function<qiv_rule_runner_v3_3::ScopeMatchesFn>& _base_scope_matches();
const std::function<qiv_rule_runner_v3_3::RuleMatchFn>& _base_rule_match();

// Whether `binding` is the engine's own rule test that load() installed in the base
// module's rule-match slot (false before load()).
bool _is_engine_rule_match(const qiv::HookSlot<qiv_rule_runner_v3_3::RuleMatchFn>::Binding& binding);

}  // namespace qiv_rule_runner_v3_5_auto
