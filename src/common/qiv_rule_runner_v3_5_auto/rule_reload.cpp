/*
 * Keeps the runner's valid rules current by comparing the rules file's signature on each pass. It
 * rebuilds when the signature changed or the last build failed. A failed build empties the list
 * and prints each distinct failure once. A successful build records the load, clears the
 * diagnostics cache and the scope-line dedup, and tells the caller to clear its warnings.
 */
#include "qiv_rule_runner_v3_5_auto/rule_reload.hpp"

#include <iostream>

#include "qiv_rule_runner_v3_5_auto/live_rule_status_memory.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_loading.hpp"
#include "util/console_text.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv::Json;

RuleReloadKeeper::RuleReloadKeeper(RuleDiagRecorder* diag) : diag_(diag) {}

// Falls back to the shared engine recorder when no recorder was given.
RuleDiagRecorder& RuleReloadKeeper::diag() { return diag_ ? *diag_ : _rule_diag_recorder(); }

// The signature is taken before the file is read: a change made during the build is
// seen on the next pass.
RuleReloadOutcome RuleReloadKeeper::start(const Json& verified) {
  return build(verified, true, rules_file_signature());
}

RuleReloadOutcome RuleReloadKeeper::pass(const Json& verified) {
  std::string signature = rules_file_signature();
  // Unchanged bytes after a successful build skip all work; after a failure the build reruns on
  // every pass until it succeeds.
  if (signature == signature_ && !last_failed_) return {};
  return build(verified, false, std::move(signature));
}

RuleReloadOutcome RuleReloadKeeper::build(const Json& verified, bool startup, std::string signature) {
  // Stored even when the build fails, so the failure key and later passes refer to the bytes that
  // failed.
  signature_ = signature;
  try {
    valid_ = build_valid_rules(verified, true, startup ? "" : "[规则热更新] 已重新载入：");
  } catch (const std::exception& e) {
    valid_ = Json::array();
    last_failed_ = true;
    // The key joins signature and message. The same error on the same bytes is printed once, while
    // changed bytes with the same error print again.
    const std::string failure = signature + "\n" + e.what();
    if (reported_failure_ != failure) {
      reported_failure_ = failure;
      const std::string line = (startup ? "[规则] 初次读取失败：" : "[规则热更新失败] ") + std::string(e.what());
      std::cout << qiv::console_safe(line) << std::endl;
    }
    if (startup) diag().note_rules_loaded(valid_, "startup");
    return {false, true};
  }
  last_failed_ = false;
  reported_failure_.reset();
  diag().note_rules_loaded(valid_, startup ? "startup" : "hot_reload");
  _diag_cache().clear();
  reset_scope_log_dedup();
  return {true, false};
}

}  // namespace qiv_rule_runner_v3_5_auto
