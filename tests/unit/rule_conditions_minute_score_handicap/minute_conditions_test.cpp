/*
 * Tests _minute_conditions with tables. Each case parses one text with check's run call and
 * compares the minute conditions as JSON, the labels and the residual unread text. No errors or
 * notes are allowed. Separate tests check that repeats add one condition, that earlier conditions
 * are kept and that text without minute wording is left untouched.
 */
#include <gtest/gtest.h>

#include "support.hpp"

namespace qiv_rule_parser_v4 {
namespace {

using test::conditions;
using test::labels;
using test::run;

// Case has no Given; check calls run with the text alone.
struct Case {
  const char* text;
  const char* conditions;
  const char* labels;
  const char* residual;
};

void check(const Case& c) {
  const auto ctx = run(_minute_conditions, c.text);
  EXPECT_EQ(conditions(ctx), c.conditions) << c.text;
  EXPECT_EQ(labels(ctx), c.labels) << c.text;
  EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
  EXPECT_TRUE(ctx.errors.empty() && ctx.notes.empty()) << c.text;
}

// Each macro spells one minute condition as JSON text. Values must be written as printed, 65.0 and
// not 65, because #v stringizes them.
#define GE(v) R"({"field":"minute","op":">=","value":)" #v "}"
#define LE(v) R"({"field":"minute","op":"<=","value":)" #v "}"
#define GT(v) R"({"field":"minute","op":">","value":)" #v "}"
#define LT(v) R"({"field":"minute","op":"<","value":)" #v "}"
#define EQ(v) R"({"field":"minute","op":"=","value":)" #v "}"

// 以上, 后, 之后, 起 and 以后 give >=, and 以内, 前, 之前, 以下, 内, 最多 and 不超过 give <=. 分钟 followed by an
// operator takes that operator. Spaces between the number, 分钟 and the word are allowed.
TEST(MinuteConditions, Bounds) {
  const Case cases[] = {
      // One condition: the exact pass does not read 65分钟 again.
      {"滚球;65分钟以上;方向=小球;金额=50", "[" GE(65.0) "]", "时间: 65分钟以上", "滚方向=小金额=50"},
      {"65分钟后", "[" GE(65.0) "]", "时间: 65分钟后", ""},
      {"65分钟之后", "[" GE(65.0) "]", "时间: 65分钟之后", ""},
      {"65分钟起", "[" GE(65.0) "]", "时间: 65分钟起", ""},
      {"45.5分钟以后", "[" GE(45.5) "]", "时间: 45.5分钟以后", ""},
      {"65 分钟 以上", "[" GE(65.0) "]", "时间: 65 分钟 以上", ""},
      {"80分钟以内", "[" LE(80.0) "]", "时间: 80分钟以内", ""},
      {"80分钟前", "[" LE(80.0) "]", "时间: 80分钟前", ""},
      {"80分钟之前", "[" LE(80.0) "]", "时间: 80分钟之前", ""},
      {"80分钟以下", "[" LE(80.0) "]", "时间: 80分钟以下", ""},
      // "内" reads like "以内", not as an exact minute with a filler word after it.
      {"80分钟内", "[" LE(80.0) "]", "时间: 80分钟内", ""},
      {"比赛80分钟内", "[" LE(80.0) "]", "时间: 80分钟内", ""},
      {"最多80分钟", "[" LE(80.0) "]", "时间: 最多80分钟", ""},
      {"不超过80分钟", "[" LE(80.0) "]", "时间: 不超过80分钟", ""},
      {"分钟>=65", "[" GE(65.0) "]", "时间: 分钟>=65", ""},
      {"分钟 < 30", "[" LT(30.0) "]", "时间: 分钟 < 30", ""},
      {"分钟>80", "[" GT(80.0) "]", "时间: 分钟>80", ""},
      {"比赛分钟=70", "[" EQ(70.0) "]", "时间: 比赛分钟=70", ""},
  };
  for (const auto& c : cases) check(c);
}

// A dash, a tilde or a fullwidth form gives a >= and <= pair, labelled in the normalized form
// 60-75分钟. A 分钟 chain after a label word keeps each bound strict or inclusive as written, and ≥ is
// labelled as >=.
TEST(MinuteConditions, RangesAndChains) {
  const Case cases[] = {
      {"60-75分钟", "[" GE(60.0) "," LE(75.0) "]", "时间区间: 60-75分钟", ""},
      {"60至75分钟", "[" GE(60.0) "," LE(75.0) "]", "时间区间: 60至75分钟", ""},
      {"60到75分钟", "[" GE(60.0) "," LE(75.0) "]", "时间区间: 60到75分钟", ""},
      {"60~75分钟", "[" GE(60.0) "," LE(75.0) "]", "时间区间: 60-75分钟", ""},
      {"６０～７５分钟", "[" GE(60.0) "," LE(75.0) "]", "时间区间: 60-75分钟", ""},
      {"60—75分钟", "[" GE(60.0) "," LE(75.0) "]", "时间区间: 60-75分钟", ""},
      {"分钟:60<=分钟<=75", "[" GE(60.0) "," LE(75.0) "]", "时间区间: 分钟:60<=分钟<=75", ""},
      {"比赛分钟=60<分钟<75", "[" GT(60.0) "," LT(75.0) "]", "时间区间: 比赛分钟=60<分钟<75", ""},
      {"比赛分钟=60<比赛分钟<75", "[" GT(60.0) "," LT(75.0) "]", "时间区间: 比赛分钟=60<比赛分钟<75", ""},
      {"分钟≥60", "[" GE(60.0) "]", "时间: 分钟>=60", ""},
      // Without the label word in front it is no chain: 60<= stays unread.
      {"60<=分钟<=75", "[" LE(75.0) "]", "时间: 分钟<=75", "60<="},
      // The from pass does not test overlaps, so 75分钟以上 adds a third bound.
      {"65-75分钟以上", "[" GE(65.0) "," LE(75.0) "," GE(75.0) "]", "时间区间: 65-75分钟 | 时间: 75分钟以上", ""},
  };
  for (const auto& c : cases) check(c);
}

// A bare N分钟 gives = N. Minutes after 开赛前 or 间隔 are left for those parsers, and unread
// neighbouring words stay in the residual.
TEST(MinuteConditions, ExactMinutes) {
  const Case cases[] = {
      {"70分钟", "[" EQ(70.0) "]", "时间: 70分钟", ""},
      {"70分钟时", "[" EQ(70.0) "]", "时间: 70分钟", ""},
      {"60分钟,70分钟", "[" EQ(60.0) "," EQ(70.0) "]", "时间: 60分钟 | 时间: 70分钟", ""},
      // Minutes that belong to other parsers.
      {"开赛前30分钟", "[]", "", "开赛前30分钟"},
      {"开赛前 30分钟", "[]", "", "开赛前30分钟"},
      {"间隔10分钟", "[]", "", "间隔10分钟"},
      // Inside 开赛前 and 间隔, "内" stays a filler word as before.
      {"开赛前30分钟内", "[]", "", "开赛前30分钟"},
      {"间隔10分钟内", "[]", "", "间隔10分钟"},
      // Unread words around a minute still block the rule.
      {"第70分钟", "[" EQ(70.0) "]", "时间: 70分钟", "第"},
      {"80分钟之内", "[" EQ(80.0) "]", "时间: 80分钟", "之"},
      {"至少65分钟", "[" EQ(65.0) "]", "时间: 65分钟", "至少"},
      {"滚球;方向=小球", "[]", "", "滚方向=小"},
  };
  for (const auto& c : cases) check(c);
}

// The same bound twice adds one condition but two labels, one for each span that was read.
TEST(MinuteConditions, RepeatsAddOnceButLabelTwice) {
  const auto ctx = run(_minute_conditions, "65分钟以上;65分钟以上");
  EXPECT_EQ(conditions(ctx), "[" GE(65.0) "]");
  EXPECT_EQ(labels(ctx), "时间: 65分钟以上 | 时间: 65分钟以上");
}

// Conditions set by earlier steps are kept. An equal minute>=65 is not added again but is still
// labelled.
TEST(MinuteConditions, KeepsConditionsOfEarlierSteps) {
  auto ctx = ParseContext::make("65分钟以上");
  add_condition(ctx.rule, "minute", ">=", 65.0);
  add_condition(ctx.rule, "total_goals", "=", 0.0);
  _minute_conditions(ctx);
  EXPECT_EQ(ctx.rule["conditions"].size(), 2u);
  EXPECT_EQ(labels(ctx), "时间: 65分钟以上");
}

// Text without minute wording adds no condition and no label, and marks no character as used.
TEST(MinuteConditions, NoMinuteWordingChangesNothing) {
  const auto ctx = run(_minute_conditions, "今天所有球赛;方向=主队;金额=50");
  EXPECT_EQ(conditions(ctx), "[]");
  EXPECT_TRUE(ctx.tracker.labels().empty());
  for (bool used : ctx.tracker.used()) EXPECT_FALSE(used);
}

}  // namespace
}  // namespace qiv_rule_parser_v4
