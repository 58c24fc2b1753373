// The confirmation text shown before a rule is saved: the picked scope block, and the
// rule's explanation without the scope lines it rendered from the rule sentence.
#include <gtest/gtest.h>

#include "qiv_pc_control/rules_panel/confirmation_text.hpp"
#include "qiv_rule_parser_v4/explain.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"

namespace qiv_pc_control {
namespace {

using qiv::Json;

Json league_scope(std::initializer_list<const char*> names) {
  Json items = Json::array();
  for (const char* n : names) items.push_back({{"league_key", n}, {"display_name", n}});
  return {{"version", 1}, {"mode", "league"}, {"items", items}};
}

TEST(ConfirmationText, ScopeBlockByMode) {
  struct Case {
    Json scope;
    std::string block;
  };
  const Json unnamed_match = {{"mode", "match"},
                              {"items", Json::array({{{"match_id", "m1"}, {"display_name", "  "}},
                                                     {{"match_id", "m2"}, {"display_name", "甲 vs 乙"}}})}};
  const std::vector<Case> cases = {
      {Json(), "比赛范围：全部比赛"},
      {Json::array({1, 2}), "比赛范围：全部比赛"},
      {Json{{"items", Json::array()}}, "比赛范围：全部比赛"},
      {Json{{"mode", "weird"}}, "比赛范围：全部比赛"},
      {Json{{"mode", "all"}, {"items", league_scope({"英超"})["items"]}}, "比赛范围：全部比赛"},
      {league_scope({"英超", "西甲"}), "比赛范围：按联赛\n已选联赛：英超、西甲"},
      {Json{{"mode", " LEAGUE "}, {"items", league_scope({"英超"})["items"]}}, "比赛范围：按联赛\n已选联赛：英超"},
      {Json{{"mode", "league"}, {"items", Json::array()}}, "比赛范围：按联赛\n已选联赛：未选择"},
      {unnamed_match, "比赛范围：按比赛\n已选比赛：甲 vs 乙"},
  };
  for (const auto& c : cases) EXPECT_EQ(_format_match_scope_for_confirmation(c.scope), c.block) << c.scope.dump();
}

TEST(ConfirmationText, PickedScopeReplacesTheRulesOwnScopeLines) {
  const auto parsed = qiv_rule_parser_v4::parse_rule_text("联赛：英超；滚球；方向=小球；金额=50");
  ASSERT_TRUE(parsed.errors.empty());
  const std::string explanation = qiv_rule_parser_v4::human_rule(parsed.rule);
  const auto phase = explanation.find("阶段：");
  ASSERT_NE(phase, std::string::npos);
  ASSERT_NE(explanation.find("联赛：英超"), std::string::npos);

  EXPECT_EQ(_format_rule_confirmation_content(explanation, league_scope({"英超", "西甲"}), &parsed.rule),
            "比赛范围：按联赛\n已选联赛：英超、西甲\n\n标准规则：\n我理解为：\n" + explanation.substr(phase));

  // CR LF and the other line ends come out as LF; an indented scope line still goes,
  // an empty line inside the run stays; a line that is not this rule's scope line stays.
  const std::string odd = "我理解为：\r\n\r\n　联赛：英超 \r联赛：意甲\u2028阶段：滚球\x0b比赛：x";
  EXPECT_EQ(_remove_legacy_scope_from_human_rule(odd, &parsed.rule), "我理解为：\n\n联赛：意甲\n阶段：滚球\n比赛：x");
  // Lines above the heading stay; the same line further down stays.
  EXPECT_EQ(_remove_legacy_scope_from_human_rule("联赛：英超\n注意\n我理解为：\n联赛：英超\n阶段：滚球\n联赛：英超",
                                                 &parsed.rule),
            "联赛：英超\n注意\n我理解为：\n阶段：滚球\n联赛：英超");
}

TEST(ConfirmationText, TextWithoutARuleStaysWhole) {
  const std::string helper_text = "联赛：英超；滚球；方向=小球；金额=50";
  EXPECT_EQ(_format_rule_confirmation_content(helper_text, Json()), "比赛范围：全部比赛\n\n标准规则：\n" + helper_text);
  EXPECT_EQ(_format_rule_confirmation_content("\n  \n", league_scope({"英超"})),
            "比赛范围：按联赛\n已选联赛：英超\n\n标准规则：");
  EXPECT_EQ(_format_rule_confirmation_content("我理解为：\r\n范围：今天\r\n", Json()),
            "比赛范围：全部比赛\n\n标准规则：\n我理解为：\n范围：今天");
}

TEST(ConfirmationText, ScopeLinesOfARule) {
  const auto parsed = qiv_rule_parser_v4::parse_rule_text("今天所有比赛;滚球;方向=主队;金额=50");
  const auto lines = qiv_rule_parser_v4::human_rule_scope_lines(parsed.rule);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("范围：", 0), 0u);
  EXPECT_EQ(_remove_legacy_scope_from_human_rule(qiv_rule_parser_v4::human_rule(parsed.rule), &parsed.rule)
                .find("范围："),
            std::string::npos);
}

}  // namespace
}  // namespace qiv_pc_control
