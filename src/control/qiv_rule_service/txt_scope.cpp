/*
 * Binds a TXT file's resolved match scope into the rule from its analysis, then validates the
 * result. apply_txt_scope_semantics copies the parsed rule and sets match_scope. For a team
 * request, bind_team_scope re-reads the whole source text with the local parser under that scope
 * and takes its structured team, league and league_any. The chosen validator then decides.
 */
#include "qiv_rule_service/txt_scope.hpp"

#include <stdexcept>

#include "qiv_match_catalog/catalog_model.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_service {

using qiv::Json;

namespace {

constexpr const char* kTeamScopeInvalid = "MATCH_SCOPE_INVALID：TXT球队范围无法结构化。";

// An item counts only when it is an object whose input is not blank.
bool has_input(const Json& item) { return item.is_object() && !qiv::text::strip(qiv::json::member_text(item, "input")).empty(); }

void bind_team_scope(Json& rule, const std::string& source_text, const Json& scope, const ScopedRuleParser& parser) {
  // The parser reads under the resolved scope. Only the rule of its result is used; what matters
  // is whether scope.team has input.
  const Json parsed = (parser ? parser : ScopedRuleParser(default_rule_parser))(source_text, &scope).rule;
  const Json& parsed_scope = qiv::json::member(parsed, "scope");
  const Json& team = qiv::json::member(parsed_scope, "team");
  if (!has_input(team)) throw std::invalid_argument(kTeamScopeInvalid);
  // A missing or non-object scope is replaced and other scope members are kept. league and
  // league_any are overwritten only when the reading has them.
  if (!rule.contains("scope") || !rule["scope"].is_object()) rule["scope"] = Json::object();
  Json& target = rule["scope"];
  target["team"] = team;
  const Json& league = qiv::json::member(parsed_scope, "league");
  if (has_input(league)) target["league"] = league;
  const Json& league_any = qiv::json::member(parsed_scope, "league_any");
  if (league_any.is_array() && !league_any.empty()) target["league_any"] = league_any;
}

}  // namespace

RuleHelperResult apply_txt_scope_semantics(const RuleHelperResult& analysis, const std::string& source_text,
                                           const qiv_match_catalog::ScopeResolution& resolution,
                                           const ScopedRuleParser& parser, const RuleValidator& validator) {
  Json rule = analysis.parsed_rule.is_object() ? analysis.parsed_rule : Json::object();
  rule["match_scope"] = resolution.scope;
  // Only MODE_TEAM takes the local team; other modes change nothing but match_scope.
  if (resolution.requested_scope == qiv_match_catalog::MODE_TEAM) bind_team_scope(rule, source_text, resolution.scope, parser);
  const std::vector<std::string> errors = (validator ? validator : RuleValidator(default_rule_validator))(rule);
  if (!errors.empty()) throw std::invalid_argument(join_first_five(errors));
  RuleHelperResult result = analysis;
  result.parsed_rule = std::move(rule);
  return result;
}

}  // namespace qiv_rule_service
