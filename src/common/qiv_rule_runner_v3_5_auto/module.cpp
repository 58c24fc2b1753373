/*
 * Keeps the engine's load-time values in one function-local static and runs the installation
 * exactly once through std::call_once. The base module's functions are read from the slots before
 * they are overwritten, so _base_* go on returning the originals. The accessors throw
 * std::logic_error until load_done is set. The binding taken after installation lets
 * _is_engine_rule_match recognise the engine's own function later.
 */
#include "qiv_rule_runner_v3_5_auto/module.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_5_auto/attempt_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_owner_guard.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/split_execution.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_matching.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

namespace b = qiv_rule_runner_v3_3;

struct LoadedValues {
  std::filesystem::path verified_path, rule_diag_path, base;
  std::function<b::ScopeMatchesFn> base_scope_matches;
  std::function<b::RuleMatchFn> base_rule_match;
  qiv::HookSlot<b::RuleMatchFn>::Binding own_rule_match;
};

LoadedValues& values() {
  static LoadedValues v;
  return v;
}
// call_once guarantees a single run; the atomic flag lets accessors check the loaded state without
// a lock.
std::once_flag load_once;
std::atomic<bool> load_done{false};

void require_loaded() {
  if (!load_done.load()) throw std::logic_error("引擎模块尚未加载：qiv_rule_runner_v3_5_auto");
}

}  // namespace

void load() {
  std::call_once(load_once, [] {
    LoadedValues& v = values();
    // Paths: the state document of the whole process is the one named now.
    v.verified_path = qiv_app_paths::MARKET_VERIFIED_PATH();
    b::set_STATE_PATH(qiv_app_paths::STATE_PATH());
    v.rule_diag_path = qiv_app_paths::LOG_DIR() / "RULE_DIAG.log";
    v.base = qiv_app_paths::APP_DIR();
    set_CDP_JSON_URL(qiv_single_bet_test_v1_5::CDP_URL());
    // Save the base tests, then install the engine's own.
    v.base_scope_matches = b::scope_matches_slot().get();
    v.base_rule_match = b::rule_match_slot().get();
    // The flag is set before the new functions go into the slots, so any accessor they call finds
    // the module loaded from the moment they are installed.
    load_done.store(true);
    b::scope_matches_slot().set(scope_matches_v35);
    b::rule_match_slot().set([](const b::GameRecord& game, const qiv::Json& rule, const qiv::Json* snapshot,
                                qiv::Json* trace) { return rule_match_v35(game, rule, snapshot, trace); });
    // The binding is taken right after set, identifying this installation for later comparison.
    v.own_rule_match = b::rule_match_slot().binding();
  });
}

bool loaded() { return load_done.load(); }

std::filesystem::path VERIFIED_PATH() {
  require_loaded();
  return values().verified_path;
}
std::filesystem::path RULE_DIAG_PATH() {
  require_loaded();
  return values().rule_diag_path;
}
std::filesystem::path BASE() {
  require_loaded();
  return values().base;
}

const std::function<b::ScopeMatchesFn>& _base_scope_matches() {
  require_loaded();
  return values().base_scope_matches;
}
const std::function<b::RuleMatchFn>& _base_rule_match() {
  require_loaded();
  return values().base_rule_match;
}

bool _is_engine_rule_match(const qiv::HookSlot<b::RuleMatchFn>::Binding& binding) {
  // False before load, for an empty binding, and for any binding other than the one recorded at
  // load.
  return loaded() && binding && binding == values().own_rule_match;
}

}  // namespace qiv_rule_runner_v3_5_auto
