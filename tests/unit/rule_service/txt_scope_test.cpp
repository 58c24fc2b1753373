// Binding a TXT file's resolved scope into the analysed rule.
#include <gtest/gtest.h>

#include <stdexcept>

#include "qiv_rule_service/txt_scope.hpp"

namespace qiv_rule_service {
namespace {

using qiv::Json;
using qiv_api_auth::RuleParseResult;

// The baseline analysis has one warning and a parsed scope holding a league and one unrelated key.
// Both must survive where the tests expect them to.
RuleHelperResult analysis() {
  RuleHelperResult r;
  r.rule_text = "t";
  r.warnings = {"w"};
  r.parsed_rule = Json{{"name", "r"}, {"scope", {{"league", {{"input", "分析联赛"}}}, {"other", 1}}}};
  return r;
}

ScopedRuleParser parser_with_scope(Json scope) {
  // The parser's rule carries only the given scope. Its error list "ignored" does not cause a
  // rejection, as the first team test shows.
  return [scope](const std::string&, const Json*) { return RuleParseResult{Json{{"scope", scope}}, {"ignored"}, {}, {}}; };
}

const RuleValidator accept = [](const Json&) { return std::vector<std::string>{}; };

std::string rejection(const qiv_match_catalog::ScopeResolution& res, const ScopedRuleParser& parser,
                      const RuleValidator& validator = accept) {
  try {
    apply_txt_scope_semantics(analysis(), "全文", res, parser, validator);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "<none>";
}

TEST(TxtScopeSemantics, TeamRequestTakesTheLocalTeam) {
  const Json scope{{"version", 1}, {"mode", "team"}, {"items", Json::array({Json{{"display_name", "曼联"}}})}};
  const qiv_match_catalog::ScopeResolution res{scope, "team", Json::object()};
  const Json team{{"input", "曼联"}, {"role", "either"}, {"qiv_names", {"曼彻斯特联"}}};
  const RuleHelperResult before = analysis();
  // In team mode the parser is asked again and its team replaces the analysed one. The analysed
  // league and other keys stay, the warnings are unchanged, and the input result is left
  // untouched.
  RuleHelperResult r = apply_txt_scope_semantics(before, "全文", res, parser_with_scope(Json{{"team", team}}), accept);
  EXPECT_EQ(r.parsed_rule["match_scope"], scope);
  EXPECT_EQ(r.parsed_rule["scope"]["team"], team);
  EXPECT_EQ(r.parsed_rule["scope"]["league"]["input"], "分析联赛") << "kept when the file names no league";
  EXPECT_EQ(r.parsed_rule["scope"]["other"], 1);
  EXPECT_EQ(r.warnings, before.warnings);
  EXPECT_EQ(before.parsed_rule, analysis().parsed_rule);

  const Json league_any = Json::array({Json{{"input", "英超"}}});
  // When the parser also returns league and league_any, both replace the analysed values.
  r = apply_txt_scope_semantics(before, "全文", res,
                                parser_with_scope(Json{{"team", team}, {"league", {{"input", "英超"}}}, {"league_any", league_any}}),
                                accept);
  EXPECT_EQ(r.parsed_rule["scope"]["league"]["input"], "英超");
  EXPECT_EQ(r.parsed_rule["scope"]["league_any"], league_any);

  const std::string invalid = "MATCH_SCOPE_INVALID：TXT球队范围无法结构化。";
  // A blank team input, a team given as a string and a scope that is not an object all produce the
  // same invalid-scope message.
  EXPECT_EQ(rejection(res, parser_with_scope(Json{{"team", {{"input", " "}, {"role", "either"}}}})), invalid);
  EXPECT_EQ(rejection(res, parser_with_scope(Json{{"team", "曼联"}})), invalid);
  EXPECT_EQ(rejection(res, parser_with_scope(Json("none"))), invalid);
}

TEST(TxtScopeSemantics, OtherRequestsBindOnlyTheMatchScopeAndRevalidate) {
  const Json scope{{"version", 1}, {"mode", "league"}, {"items", Json::array({Json{{"display_name", "英超"}}})}};
  const qiv_match_catalog::ScopeResolution res{scope, "league", Json::object()};
  // This parser throws if it is ever called, so the test proves that league mode never re-asks the
  // parser.
  auto never = [](const std::string&, const Json*) -> RuleParseResult { throw std::logic_error("not asked"); };
  RuleHelperResult r = apply_txt_scope_semantics(analysis(), "全文", res, never, accept);
  EXPECT_EQ(r.parsed_rule["scope"], analysis().parsed_rule["scope"]);
  EXPECT_EQ(r.parsed_rule["match_scope"], scope);
  auto six = [](const Json&) { return std::vector<std::string>{"1", "2", "3", "4", "5", "6"}; };
  // The validator still runs after binding, and its messages are capped at five.
  EXPECT_EQ(rejection(res, never, six), "1；2；3；4；5");
}

}  // namespace
}  // namespace qiv_rule_service
