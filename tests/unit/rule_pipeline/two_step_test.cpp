/*
 * Tests three readers in qiv_rule_parser_v4: _sequence_parse and _cross_phase_parse, which return
 * whether they recognised the sentence, and _repeat_parse, which returns nothing. Each test builds
 * a fresh ParseContext from one sentence, runs a single reader on it and checks the rule Json, the
 * tracker's labels and residual text, and the notes. When either bool reader returns false, the
 * rule, labels and notes must be exactly what ParseContext::make produced. Amounts and limits are
 * compared as dumped text, so an integer and a float of the same value count as different.
 */
#include "qiv_rule_parser_v4/two_step.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qiv_rule_parser_v4 {
namespace {

using Labels = std::vector<SpanTracker::Label>;

// With an indent of -1 the dump is compact, so the expected strings below have no spaces. A float
// prints with a decimal point (0.0 appears as "0.0" in the expected steps), so comparing dumps
// tells integer 100 apart from float 100.0.
std::string dump(const Json& v) { return qiv::json::dump(v, -1); }

// --- two-step rules ---------------------------------------------------------------

struct SequenceCase {
  // The whole sentence handed to ParseContext::make.
  const char* text;
  Json first;   // first amount, as stored
  Json second;  // second amount
  // The minute expected in the second step's minute_reached trigger.
  int minute;
};

// The four wordings differ in verb, filler and amount syntax, yet all must produce the same rule
// shape with the same two steps.
TEST(SequenceParse, RecognisedSentences) {
  // In the fourth case "050" and "100.0" are expected as integers 50 and 100. A float 100.0 would
  // dump as "100.0" and fail the check.
  const SequenceCase cases[] = {
      {"开赛买小球50，30分钟没有进球买大球100", 50, 100, 30},
      {"开赛就下小 金额=50.5；如果35分钟时仍然没有进球，就买回大球 下注金额:80", 50.5, 80, 35},
      {"开赛买小50 25分钟还是无入球下大60", 50, 60, 25},
      {"开赛买小球050，30分钟无入球买大球100.0", 50, 100, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto ctx = ParseContext::make(c.text);
    // ASSERT rather than EXPECT, because the field reads below assume the rule was filled in.
    ASSERT_TRUE(_sequence_parse(ctx));
    EXPECT_EQ(ctx.rule["phase"], "sequence");
    EXPECT_EQ(ctx.rule["market"], "total");
    EXPECT_EQ(ctx.rule["bet_target"], "U");
    // The rule-level stake repeats the first step's amount, e.g. 50.5 in the second case.
    EXPECT_EQ(dump(ctx.rule["stake"]), dump(c.first));
    ASSERT_EQ(ctx.rule["steps"].size(), 2u);
    const Json& s1 = ctx.rule["steps"][0];
    const Json& s2 = ctx.rule["steps"][1];
    // The expected text fixes the key order, which is not alphabetical, so step keys must be
    // emitted in exactly this order. The first step fires at match start, bets U and has no
    // conditions.
    EXPECT_EQ(dump(s1), R"({"index":1,"phase":"live","market":"total","bet_target":"U","stake":)" + dump(c.first) +
                            R"(,"trigger":{"kind":"match_start"},"conditions":[],"requires_previous_success":false})");
    // The second step bets O at the case's minute, e.g. "minute":35 for the second sentence. It
    // carries one condition, total_goals = 0.0 stored as a float, and is marked as depending on
    // the first step.
    EXPECT_EQ(dump(s2), R"({"index":2,"phase":"live","market":"total","bet_target":"O","stake":)" + dump(c.second) +
                            R"(,"trigger":{"kind":"minute_reached","minute":)" + std::to_string(c.minute) +
                            R"(},"conditions":[{"field":"total_goals","op":"=","value":0.0}],)"
                            R"("requires_previous_success":true})");
    // Exactly one note is added and no error is recorded.
    EXPECT_EQ(ctx.notes, (std::vector<std::string>{"已识别为两阶段规则；第二步只有第一步真实成功后才允许继续。"}));
    EXPECT_TRUE(ctx.errors.empty());
  }
}

TEST(SequenceParse, MarksTheWholeMatchIncludingItsGaps) {
  auto ctx = ParseContext::make("开赛买小球50，30分钟没有进球买大球100");
  ASSERT_TRUE(_sequence_parse(ctx));
  // A single label covers the whole sentence. Its text shows an ASCII comma where the input has a
  // full-width one, so the tracker holds the normalised sentence.
  EXPECT_EQ(ctx.tracker.labels(), (Labels{{"两阶段规则", "开赛买小球50,30分钟没有进球买大球100"}}));
  EXPECT_EQ(ctx.tracker.residual(), "");

  // Filler between the parts (就, 金额=, 如果…时, 就买回, 下注金额:) must also fall inside the mark, or the
  // residual would not be empty.
  auto gapped = ParseContext::make("开赛就下小 金额=50.5；如果35分钟时仍然没有进球，就买回大球 下注金额:80");
  ASSERT_TRUE(_sequence_parse(gapped));
  EXPECT_EQ(gapped.tracker.residual(), "");
}

// A failing reader must not leave partial state behind. Each check compares against a copy taken
// before the call.
TEST(SequenceParse, UnrecognisedSentencesChangeNothing) {
  // The fourth case is an ordinary semicolon rule with no two-step wording. The empty string must
  // also be refused.
  const char* cases[] = {
      "开赛买小球50，30分钟没有进球",               // no second bet
      "开赛买小球50，\n30分钟没有进球买大球100",     // a gap does not cross a line feed
      "开赛买大球50，30分钟没有进球买小球100",       // the order of the bets is fixed
      "滚球;65分钟以上;方向=小球;金额=50",
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto ctx = ParseContext::make(text);
    const Json before = ctx.rule;
    EXPECT_FALSE(_sequence_parse(ctx));
    EXPECT_EQ(ctx.rule, before);
    EXPECT_TRUE(ctx.tracker.labels().empty());
    EXPECT_TRUE(ctx.notes.empty());
  }
}

// Two rules parsed from the same sentence must not share their steps array or conditions list.
TEST(SequenceParse, StepsAreNewForEveryRule) {
  auto a = ParseContext::make("开赛买小球50，30分钟没有进球买大球100");
  auto b = ParseContext::make("开赛买小球50，30分钟没有进球买大球100");
  ASSERT_TRUE(_sequence_parse(a));
  ASSERT_TRUE(_sequence_parse(b));
  // Adding a condition to rule a's second step leaves rule b's copy at its single total_goals
  // condition.
  a.rule["steps"][1]["conditions"].push_back(Json::object());
  EXPECT_EQ(b.rule["steps"][1]["conditions"].size(), 1u);
  // Changing the rule's stake later leaves the first step's own amount alone.
  a.rule["stake"] = 100;
  EXPECT_EQ(a.rule["steps"][0]["stake"], 50);
}

// --- cross-phase rules ------------------------------------------------------------

struct CrossCase {
  const char* text;
  // The second entry above gives the value expected in the single trailing condition. A missing
  // deficit defaults to -2.0, as the third and fourth sentences show.
  double limit;  // value of the trailing condition
};

// Every sentence has the snapshot one minute before kick-off, a one-goal threshold, 滚球 and 赛前让球方.
// Only the deficit wording varies, and 落后3球 maps to -3.0.
TEST(CrossPhaseParse, RecognisedSentences) {
  const CrossCase cases[] = {
      {"赛前让球方在开赛前1分钟让球盘口至少1球；滚球中如果这支赛前强队落后2球，买赛前让球方", -2.0},
      {"开赛前1分钟记录让球方，让球>=1；滚球时赛前让球方落后1球", -1.0},
      {"开赛前1分钟让球盘口>=1.0球，滚球赛前让球方", -2.0},
      {"开赛前1分钟让球>=1.5 滚球 赛前让球方", -2.0},
      {"开赛前 1 分钟 盘口不低于1球 滚球后落后3球 买赛前让球方", -3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto ctx = ParseContext::make(c.text);
    // This seeds an unrelated minute condition so the test can show that the reader replaces the
    // conditions list rather than appending to it.
    ctx.rule["conditions"].push_back(Json::object({{"field", "minute"}, {"op", ">="}, {"value", 65.0}}));
    ASSERT_TRUE(_cross_phase_parse(ctx));
    EXPECT_EQ(ctx.rule["phase"], "cross_phase");
    EXPECT_EQ(ctx.rule["market"], "handicap");
    EXPECT_EQ(ctx.rule["bet_target"], "pregame_giver");
    // The snapshot is identical for all five cases, including ">=1.5", whose threshold is still
    // read as 1.0.
    EXPECT_EQ(dump(ctx.rule["snapshot"]),
              R"({"when":"kickoff_minus_1m","market":"handicap",)"
              R"("condition":{"field":"handicap_magnitude","op":">=","value":1.0},"remember":"handicap_giver"})");
    // The whole list is replaced by the one trailing condition.
    ASSERT_EQ(ctx.rule["conditions"].size(), 1u);
    const Json& cond = ctx.rule["conditions"][0];
    EXPECT_EQ(cond["field"], "target_goal_diff");
    EXPECT_EQ(cond["op"], "<=");
    // The limit is stored as a float even when the deficit is written as a whole number.
    EXPECT_TRUE(cond["value"].is_number_float());
    EXPECT_EQ(cond["value"].get<double>(), c.limit);
    EXPECT_EQ(ctx.notes,
              (std::vector<std::string>{"已识别为赛前快照→滚球追踪规则；真实执行暂不启用，先做监控验证。"}));
  }
}

TEST(CrossPhaseParse, LabelsOfTheFullSentence) {
  auto ctx = ParseContext::make("赛前让球方在开赛前1分钟让球盘口至少1球；滚球中如果这支赛前强队落后2球，买赛前让球方");
  ASSERT_TRUE(_cross_phase_parse(ctx));
  // 阶段 is listed last although 滚球 comes before the deficit in the sentence, so labels() is not in
  // text order for this rule. The object label covers only 让球方, not the 赛前 in front of it.
  EXPECT_EQ(ctx.tracker.labels(), (Labels{{"快照时间", "开赛前1分钟"},
                                          {"赛前让球方对象", "让球方"},
                                          {"赛前快照盘口", "让球盘口至少1球"},
                                          {"滚球条件", "这支赛前强队落后2球"},
                                          {"阶段", "滚球"}}));
}

TEST(CrossPhaseParse, DeficitFallbacksAndWhatStaysUnmarked) {
  // The second deficit pattern.
  auto giver = ParseContext::make("开赛前1分钟记录让球方，让球>=1；滚球时赛前让球方落后1球");
  ASSERT_TRUE(_cross_phase_parse(giver));
  EXPECT_EQ(giver.tracker.labels().back(), (SpanTracker::Label{"阶段", "滚球"}));
  // Index 3 is the deficit condition, here matched from 赛前让球方 to 球.
  EXPECT_EQ(giver.tracker.labels()[3], (SpanTracker::Label{"滚球条件", "赛前让球方落后1球"}));

  // The loose third pattern marks from the first 滚球 to the goals.
  auto loose = ParseContext::make("开赛前1分钟 盘口不低于1球 滚球后落后3球 买赛前让球方");
  ASSERT_TRUE(_cross_phase_parse(loose));
  // The loose pattern's mark starts at the first 滚球 and so takes in 后.
  EXPECT_EQ(loose.tracker.labels()[3], (SpanTracker::Label{"滚球条件", "滚球后落后3球"}));

  // No deficit wording: 2 goals, nothing marked for it.
  auto none = ParseContext::make("开赛前1分钟让球盘口>=1.0球，滚球赛前让球方");
  ASSERT_TRUE(_cross_phase_parse(none));
  // Without deficit wording the limit defaults to -2.0 (see the table above), and no 滚球条件 label is
  // added.
  for (const auto& [label, text] : none.tracker.labels()) EXPECT_NE(label, "滚球条件");

  // Extra digits after the 1 of the threshold stay for the residual gate.
  auto fraction = ParseContext::make("开赛前1分钟让球>=1.5 滚球 赛前让球方");
  ASSERT_TRUE(_cross_phase_parse(fraction));
  // Only "让球>=1" is marked, so the ".5" of "1.5" is left in the residual for a later check to
  // catch.
  EXPECT_EQ(fraction.tracker.labels()[2], (SpanTracker::Label{"赛前快照盘口", "让球>=1"}));
  EXPECT_NE(fraction.tracker.residual().find("5"), std::string::npos);
}

TEST(CrossPhaseParse, UnrecognisedSentencesChangeNothing) {
  // Each case breaks exactly one required part. The "2" case shows that the threshold must be one
  // goal.
  const char* cases[] = {
      "开赛前10分钟让球>=1 滚球 赛前让球方",     // not one minute before kick-off
      "开赛前1分钟让球>=1 滚球 买让球方",        // no 赛前让球方
      "开赛前1分钟让球>=1 赛前让球方",           // no 滚球
      "开赛前1分钟让球>=2 滚球 赛前让球方",      // threshold other than one goal
      "开赛前1分钟 滚球 赛前让球方",             // no threshold at all
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto ctx = ParseContext::make(text);
    const Json before = ctx.rule;
    EXPECT_FALSE(_cross_phase_parse(ctx));
    EXPECT_EQ(ctx.rule, before);
    EXPECT_TRUE(ctx.tracker.labels().empty());
    EXPECT_TRUE(ctx.notes.empty());
  }
}

// --- repeat wording ---------------------------------------------------------------

struct RepeatCase {
  const char* text;
  // Expected once_per_match.
  bool once;
  // Expected cooldown_seconds: null when no interval is written, otherwise minutes × 60.
  Json cooldown;
  // Expected labels, compared as the full list in order.
  Labels labels;
};

TEST(RepeatParse, Table) {
  // "每场最多2次" keeps once_per_match true and adds no label, because only a count of one is
  // recognised. An interval on its own ("间隔 5 分钟" → 300) sets a cooldown without clearing
  // once_per_match. With no repeat wording at all the fields read true and null.
  const RepeatCase cases[] = {
      {"每场最多下注1次", true, nullptr, {{"次数", "每场最多下注1次"}}},
      {"每场:只下1次", true, nullptr, {{"次数", "每场:只下1次"}}},
      {"每场一次", true, nullptr, {{"次数", "每场一次"}}},
      {"每场 = 仅下注 一 次", true, nullptr, {{"次数", "每场 = 仅下注 一 次"}}},
      {"每场最多2次", true, nullptr, {}},
      {"可重复,间隔10分钟", false, 600, {{"次数", "可重复"}, {"冷却", "间隔10分钟"}}},
      {"多次触发", false, nullptr, {{"次数", "多次触发"}}},
      {"间隔 5 分钟", true, 300, {{"冷却", "间隔 5 分钟"}}},
      {"允许重复 每场一次", true, nullptr, {{"次数", "每场一次"}}},
      {"滚球;方向=小球;金额=50", true, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto ctx = ParseContext::make(c.text);
    _repeat_parse(ctx);
    EXPECT_EQ(ctx.rule["once_per_match"], c.once);
    // Compared through dump so that null and an integer cooldown are told apart from other number
    // types.
    EXPECT_EQ(dump(ctx.rule["cooldown_seconds"]), dump(c.cooldown));
    EXPECT_EQ(ctx.tracker.labels(), c.labels);
  }
}

TEST(RepeatParse, OnceWordingWinsAndLeavesTheRepeatWordUnmarked) {
  auto ctx = ParseContext::make("允许重复 每场一次");
  _repeat_parse(ctx);
  // The residual comes back as 允许重复 without the separating space. The once wording takes
  // precedence, so the repeat word is never marked.
  EXPECT_EQ(ctx.tracker.residual(), "允许重复");
}

TEST(RepeatParse, IntervalIsAWholeNumberOfSeconds) {
  auto ctx = ParseContext::make("可重复 间隔15分钟");
  _repeat_parse(ctx);
  EXPECT_TRUE(ctx.rule["cooldown_seconds"].is_number_integer());
  // 15 minutes becomes integer 900, not float 900.0.
  EXPECT_EQ(ctx.rule["cooldown_seconds"], 900);
}

}  // namespace
}  // namespace qiv_rule_parser_v4
