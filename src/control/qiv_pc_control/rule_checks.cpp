/*
 * Wraps the local parser and the engine's validator as the vendor client's parser and validator
 * callables.
 */
#include "qiv_pc_control/rule_checks.hpp"

#include <memory>

#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"

namespace qiv_pc_control {

qiv_api_auth::RuleParser local_rule_parser(const qiv::Json* match_scope) {
  // The scope is copied into a shared const value, so the parser and all its copies own it and the
  // caller's pointer may end after this call. Without a scope, the parser passes null.
  std::shared_ptr<const qiv::Json> scope = match_scope ? std::make_shared<const qiv::Json>(*match_scope) : nullptr;
  return [scope](const std::string& text) {
    auto r = qiv_rule_parser_v4::parse_rule_text(text, scope.get());
    return qiv_api_auth::RuleParseResult{std::move(r.rule), std::move(r.errors), std::move(r.notes),
                                         std::move(r.recognized)};
  };
}

qiv_api_auth::RuleValidator local_rule_validator() {
  // The validator holds no state; each call goes straight to the engine's validate_rule.
  return [](const qiv::Json& rule) { return qiv_rule_runner_v3_5_auto::validate_rule(rule); };
}

}  // namespace qiv_pc_control
