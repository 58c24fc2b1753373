#pragma once
// The runner's rules, kept current while it runs: one load at start-up and one call per
// pass of the runner's loop. A pass rebuilds the valid rules when the rules file's
// content changed, or when the last build failed (a passing read error, or a mended
// verified-markets file, takes effect on the next pass even when the rules file is
// back to bytes it had before).
//
// Fails closed: after a failed build the list in use is empty — no rule bets on a list
// that could not be loaded — until a build succeeds. Each distinct failure is printed
// once ("[规则] 初次读取失败：" at start-up, "[规则热更新失败] " later). After every
// successful build the load is recorded for the diagnostics log, the live-rule status
// memory and the "[SCOPE]" line memory are emptied, and the caller is told to clear its
// own warnings.
#include <optional>
#include <string>

#include "qiv_rule_runner_v3_5_auto/rule_diag.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

struct RuleReloadOutcome {
  bool reloaded = false;  // a build ran and succeeded: the caller clears its warnings
  bool failed = false;    // a build ran and failed: the list in use is now empty
};

class RuleReloadKeeper {
 public:
  // `diag`: where loads are recorded (the engine's recorder by default).
  explicit RuleReloadKeeper(RuleDiagRecorder* diag = nullptr);

  // Start-up: build with the lines announced, record the load ("startup") and store
  // the signature. Never throws: a failure leaves the list empty.
  RuleReloadOutcome start(const qiv::Json& verified);

  // One pass: nothing when the signature is the stored one and the last build
  // succeeded; else a build with the prefix "[规则热更新] 已重新载入：".
  RuleReloadOutcome pass(const qiv::Json& verified);

  // The list in use: the valid rules of the last successful build, empty after a
  // failed one.
  const qiv::Json& valid_rules() const { return valid_; }
  const std::string& signature() const { return signature_; }

 private:
  RuleReloadOutcome build(const qiv::Json& verified, bool startup, std::string signature);
  RuleDiagRecorder& diag();

  RuleDiagRecorder* diag_;
  qiv::Json valid_ = qiv::Json::array();
  std::string signature_;
  bool last_failed_ = false;
  std::optional<std::string> reported_failure_;  // signature and message last printed
};

}  // namespace qiv_rule_runner_v3_5_auto
