/*
 * Tests _handicap_conditions and _flat_handicap_exclusion with tables. Each Case runs one parser
 * step over a text with a preset Given context. It then compares the condition JSON, the labels,
 * the market the step leaves in the rule and the residual text left unread. No errors or notes are
 * allowed.
 */
#include <gtest/gtest.h>

#include "support.hpp"

namespace qiv_rule_parser_v4 {
namespace {

using test::conditions;
using test::Given;
using test::labels;
using test::run;

// residual is the tracker's unread text with some characters dropped, as "盘口:0.5" leaving "盘口05"
// shows. market is the rule's market after the step, empty when it was never set.
struct Case {
  const char* text;
  Given given;
  const char* conditions;
  const char* labels;
  const char* market;  // after the parser
  const char* residual;
};

// The parser is passed as a function pointer, so one table format serves both parser steps.
void check(void (*parser)(ParseContext&), const Case& c) {
  const auto ctx = run(parser, c.text, c.given);
  EXPECT_EQ(conditions(ctx), c.conditions) << c.text;
  EXPECT_EQ(labels(ctx), c.labels) << c.text;
  EXPECT_EQ(ctx.rule["market"], c.market) << c.text;
  EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
  EXPECT_TRUE(ctx.errors.empty() && ctx.notes.empty()) << c.text;
}

// These macros build the exact JSON text a condition must serialize to. #v stringizes the number
// as written, so the tables must spell values as the JSON prints them, 1.0 and not 1.
#define TARGET(op, v) R"({"field":"target_handicap","op":")" op R"(","value":)" #v "}"
#define MAG(op, v) R"({"field":"handicap_magnitude","op":")" op R"(","value":)" #v "}"
#define MAG_IN(a, b) R"({"field":"handicap_magnitude","op":"in","values":[)" #a "," #b "]}"
#define MAG_BETWEEN(a, b) R"({"field":"handicap_magnitude","op":"between","min":)" #a R"(,"max":)" #b "}"

// kHandicap and kTotal preset the rule's market, while an empty Given leaves it unset.
const Given kHandicap{"", "handicap"};
const Given kTotal{"", "total"};

// Quarter lines are averaged, so 0.5/1 gives 0.75 and -1/1.5 gives -1.25. 以上 and 以下 become >= and
// <=. A 让球盘口 wording also yields an unsigned magnitude and sets the market to handicap.
TEST(HandicapConditions, TargetHandicap) {
  const Case cases[] = {
      {"目标队盘口-0.5以上", {}, "[" TARGET(">=", -0.5) "]", "目标盘口: 目标队盘口-0.5以上", "", ""},
      {"目标队盘口-0.5", {}, "[" TARGET("=", -0.5) "]", "目标盘口: 目标队盘口-0.5", "", ""},
      {"下注队盘口:0.5/1以下", {}, "[" TARGET("<=", 0.75) "]", "目标盘口: 下注队盘口:0.5/1以下", "", ""},
      {"目标队盘口 = -1/1.5", {}, "[" TARGET("=", -1.25) "]", "目标盘口: 目标队盘口 = -1/1.5", "", ""},
      // Read again by the plain-line form.
      {"下注队让球盘口:+0.25", {}, "[" TARGET("=", 0.25) "," MAG("=", 0.25) "]",
       "目标盘口: 下注队让球盘口:+0.25 | 让球盘口: 让球盘口:+0.25", "handicap", ""},
      {"下注队让球盘口-0.5", {}, "[" TARGET("=", -0.5) "," MAG("=", 0.5) "]",
       "目标盘口: 下注队让球盘口-0.5 | 让球盘口: 让球盘口-0.5", "handicap", ""},
      // 盘口=-0.5 alone counts only in a handicap rule.
      {"目标队盘口=-0.5", kHandicap, "[" TARGET("=", -0.5) "," MAG("=", 0.5) "]",
       "目标盘口: 目标队盘口=-0.5 | 让球盘口: 盘口=-0.5", "handicap", ""},
      {"目标队盘口=-0.5", {}, "[" TARGET("=", -0.5) "]", "目标盘口: 目标队盘口=-0.5", "", ""},
      // Line words are not taken here.
      {"目标队盘口半球", {}, "[]", "", "", "目标队盘口半"},
  };
  for (const auto& c : cases) check(_handicap_conditions, c);
}

// Signs are dropped from magnitudes, so 让球<-0.5 gives < 0.5. 或 builds an in list, and 到, - or 至
// build a between that keeps the written order (1到0.5 gives min 1.0, max 0.5). A match sets the
// market to handicap unless a market is already set.
TEST(HandicapConditions, Magnitude) {
  const Case cases[] = {
      {"让球0.5或1", {}, "[" MAG_IN(0.5, 1.0) "]", "让球盘口: 让球0.5或1", "handicap", ""},
      {"让球:0.5 或 1", {}, "[" MAG_IN(0.5, 1.0) "]", "让球盘口: 让球:0.5 或 1", "handicap", ""},
      {"让球:半/一或一", {}, "[" MAG_IN(0.75, 1.0) "]", "让球盘口: 让球:半/一或一", "handicap", ""},
      {"盘口:让球0.5/或0.5/1", {}, "[" MAG_IN(0.5, 0.75) "]", "让球盘口: 盘口:让球0.5/或0.5/1", "handicap", ""},
      {"让球0.5到1", {}, "[" MAG_BETWEEN(0.5, 1.0) "]", "让球盘口: 让球0.5到1", "handicap", ""},
      {"让球0.5-1", {}, "[" MAG_BETWEEN(0.5, 1.0) "]", "让球盘口: 让球0.5-1", "handicap", ""},
      {"让球1到0.5", {}, "[" MAG_BETWEEN(1.0, 0.5) "]", "让球盘口: 让球1到0.5", "handicap", ""},
      {"让球半球至一球", {}, "[" MAG_BETWEEN(0.5, 1.0) "]", "让球盘口: 让球半球至一球", "handicap", ""},
      // The range needs 让球 directly before the line.
      {"让球盘口0.5到1", {}, "[" MAG("=", 0.5) "]", "让球盘口: 让球盘口0.5", "handicap", "到1"},
      {"让球>=0.5", {}, "[" MAG(">=", 0.5) "]", "让球盘口: 让球>=0.5", "handicap", ""},
      {"让球盘口至少一球", {}, "[" MAG(">=", 1.0) "]", "让球盘口: 让球盘口至少一球", "handicap", ""},
      {"让球<-0.5", {}, "[" MAG("<", 0.5) "]", "让球盘口: 让球<-0.5", "handicap", ""},
      {"让球半/一以上", {}, "[" MAG("=", 0.75) "]", "让球盘口: 让球半/一", "handicap", "以上"},
      {"让球-0.5", {}, "[" MAG("=", 0.5) "]", "让球盘口: 让球-0.5", "handicap", ""},
      {"让球0.5/1", {}, "[" MAG("=", 0.75) "]", "让球盘口: 让球0.5/1", "handicap", ""},
      {"让球盘口半/一", {}, "[" MAG("=", 0.75) "]", "让球盘口: 让球盘口半/一", "handicap", ""},
      {"让球:球半", {}, "[" MAG("=", 1.5) "]", "让球盘口: 让球:球半", "handicap", ""},
      {"让球平手", {}, "[" MAG("=", 0.0) "]", "让球盘口: 让球平手", "handicap", ""},
      {"有一边让半球", {}, "[" MAG("=", 0.5) "]", "让球盘口: 有一边让半球", "handicap", ""},
      // 让球半 may mean 让 + 球半 (1.5) as well as 让球 + 半 (0.5): left unread, so the
      // rule is refused rather than bet on the wrong line.
      {"受让球半", {}, "[]", "", "", "受让半"},
      {"让球半", {}, "[]", "", "", "让半"},
      {"让球半或一球", {}, "[]", "", "", "让半或一"},
      {"让球半到一球", {}, "[]", "", "", "让半到一"},
      {"有一边让球半", {}, "[" MAG("=", 1.5) "]", "让球盘口: 有一边让球半", "handicap", ""},
      {"让球:半", {}, "[" MAG("=", 0.5) "]", "让球盘口: 让球:半", "handicap", ""},
      {"让球半球", {}, "[" MAG("=", 0.5) "]", "让球盘口: 让球半球", "handicap", ""},
      {"让球半球或一球", {}, "[" MAG_IN(0.5, 1.0) "]", "让球盘口: 让球半球或一球", "handicap", ""},
      {"盘口:0.5", kHandicap, "[" MAG("=", 0.5) "]", "让球盘口: 盘口:0.5", "handicap", ""},
      {"盘口:0.5", {}, "[]", "", "", "盘口05"},
      {"盘口:0.5", kTotal, "[]", "", "total", "盘口05"},
      // A market already set is kept; the semantic checks refuse the mix.
      {"让球>=0.5", kTotal, "[" MAG(">=", 0.5) "]", "让球盘口: 让球>=0.5", "total", ""},
      // Only the first match is read.
      {"让球>=0.5 让球>=0.5", {}, "[" MAG(">=", 0.5) "]", "让球盘口: 让球>=0.5", "handicap", "让>=05"},
      // Direction words that start with 让球 are not lines.
      {"方向=让球方", {}, "[]", "", "", "方向=让方"},
  };
  for (const auto& c : cases) check(_handicap_conditions, c);
}

// A named team or alias before 让球 with a comparison word adds selected_team_is_giver=1 beside the
// magnitude and leaves the market unset. Any other case falls back to a plain magnitude, with the
// name left unread.
TEST(HandicapConditions, NamedTeamGives) {
  const Given city{"selected_team", "", "曼城", {"曼彻斯特城", "曼城"}};
  const Case cases[] = {
      {"曼城让球>=1", city, R"([{"field":"selected_team_is_giver","op":"=","value":1.0},)" MAG(">=", 1.0) "]",
       "指定球队让球: 曼城让球>=1", "", ""},
      {"曼彻斯特城让球至少半球", city,
       R"([{"field":"selected_team_is_giver","op":"=","value":1.0},)" MAG(">=", 0.5) "]",
       "指定球队让球: 曼彻斯特城让球至少半球", "", ""},
      // Another team, or a line without a comparison word: the giver stays open.
      {"曼联让球>=1", city, "[" MAG(">=", 1.0) "]", "让球盘口: 让球>=1", "handicap", "曼联"},
      {"曼城让球半球", city, "[" MAG("=", 0.5) "]", "让球盘口: 让球半球", "handicap", "曼城"},
      {"曼城让球>=1", {}, "[" MAG(">=", 1.0) "]", "让球盘口: 让球>=1", "handicap", "曼城"},
      // Names are matched as written, never as patterns.
      {"a.b让球>=1", Given{"", "", "a.b"}, R"([{"field":"selected_team_is_giver","op":"=","value":1.0},)" MAG(">=", 1.0) "]",
       "指定球队让球: a.b让球>=1", "", ""},
      {"axb让球>=1", Given{"", "", "a.b"}, "[" MAG(">=", 1.0) "]", "让球盘口: 让球>=1", "handicap", "axb"},
  };
  for (const auto& c : cases) check(_handicap_conditions, c);
}

// 平手盘 followed by an exclusion word becomes magnitude > 0, and a total market is kept as it is.
// With 不排除, or with 排除 before 平手盘, the whole text stays unread.
TEST(HandicapConditions, FlatHandicapExclusion) {
  const Case cases[] = {
      {"平手盘排除", {}, "[" MAG(">", 0.0) "]", "平手盘: 平手盘排除", "handicap", ""},
      {"平手盘:不要", {}, "[" MAG(">", 0.0) "]", "平手盘: 平手盘:不要", "handicap", ""},
      {"平手盘 过滤", {}, "[" MAG(">", 0.0) "]", "平手盘: 平手盘 过滤", "handicap", ""},
      {"平手盘不买", kTotal, "[" MAG(">", 0.0) "]", "平手盘: 平手盘不买", "total", ""},
      {"平手盘不排除", {}, "[]", "", "", "平手盘不排除"},
      {"排除平手盘", {}, "[]", "", "", "排除平手盘"},
  };
  for (const auto& c : cases) check(_flat_handicap_exclusion, c);
}

}  // namespace
}  // namespace qiv_rule_parser_v4
