// Two-step, cross-phase and repeatable rules through the whole parse: what they become,
// why they are only monitored, and how they are explained.
#include <gtest/gtest.h>

#include <algorithm>

#include "qiv_rule_parser_v4/explain.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"

namespace qiv_rule_parser_v4 {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kMultiStep = "跨阶段/多步骤规则继续只监控";
constexpr const char* kRepeat = "重复触发规则暂不允许真实自动执行";
constexpr const char* kSequenceNote = "已识别为两阶段规则；第二步只有第一步真实成功后才允许继续。";
constexpr const char* kCrossNote = "已识别为赛前快照→滚球追踪规则；真实执行暂不启用，先做监控验证。";

bool has(const Strings& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

struct KindCase {
  const char* text;
  const char* phase;
  const char* market;
  const char* target;
  bool once;
  const char* reason;
  const char* kind_note;  // the parser's own note, or null
};

TEST(RuleKinds, MonitorOnlyReasons) {
  const KindCase cases[] = {
      {"今天所有比赛;开赛买小球50，30分钟没有进球买大球100", "sequence", "total", "U", true, kMultiStep, kSequenceNote},
      {"所有比赛 开赛就下小 金额=50.5；如果35分钟时仍然没有进球，就买回大球 下注金额:80", "sequence", "total", "U", true,
       kMultiStep, kSequenceNote},
      {"今天所有比赛;开赛前1分钟让球盘口>=1球;滚球赛前让球方落后2球;买赛前让球方;金额=50", "cross_phase", "handicap",
       "pregame_giver", true, kMultiStep, kCrossNote},
      // A multi-step rule that is also repeatable keeps the multi-step reason, which comes first.
      {"今天所有比赛;开赛买小球50，30分钟没有进球买大球100;允许重复", "sequence", "total", "U", false, kMultiStep,
       kSequenceNote},
      {"今天所有比赛;开赛前1分钟让球盘口>=1球;滚球赛前让球方落后2球;买赛前让球方;金额=50;可重复", "cross_phase",
       "handicap", "pregame_giver", false, kMultiStep, kCrossNote},
      {"今天所有比赛;滚球;方向=主队;金额=50;可重复,间隔10分钟", "live", "handicap", "H", false, kRepeat, nullptr},
      {"今天所有比赛;滚球;方向=小球;金额=50;多次触发", "live", "total", "U", false, kRepeat, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_rule_text(c.text);
    EXPECT_EQ(r.errors, Strings{});
    EXPECT_EQ(r.rule["phase"], c.phase);
    EXPECT_EQ(r.rule["market"], c.market);
    EXPECT_EQ(r.rule["bet_target"], c.target);
    EXPECT_EQ(r.rule["once_per_match"], c.once);
    EXPECT_EQ(r.rule["execution"]["real_allowed"], false);
    EXPECT_EQ(r.rule["execution"]["reason"], c.reason);
    EXPECT_EQ(r.notes.back(), std::string("此规则当前只允许监控：") + c.reason);
    if (c.kind_note) EXPECT_EQ(r.notes.front(), c.kind_note);
  }
}

TEST(RuleKinds, OncePerMatchWordingKeepsRealExecution) {
  const auto r = parse_rule_text("今天所有比赛;滚球;方向=主队;金额=50;每场最多下注1次");
  EXPECT_EQ(r.errors, Strings{});
  EXPECT_EQ(r.rule["once_per_match"], true);
  EXPECT_EQ(r.rule["execution"]["real_allowed"], true);
  EXPECT_TRUE(has(r.recognized, "次数: 每场最多下注1次"));
}

TEST(RuleKinds, TwoStepRuleRecord) {
  const auto r = parse_rule_text("今天所有比赛;开赛买小球50，30分钟没有进球买大球100");
  ASSERT_EQ(r.rule["steps"].size(), 2u);
  EXPECT_EQ(r.rule["steps"][0]["stake"], 50);
  EXPECT_EQ(r.rule["steps"][1]["stake"], 100);
  EXPECT_EQ(r.rule["steps"][1]["trigger"]["minute"], 30);
  // The amount at the end of the sentence is also read by the stake step, which
  // replaces the rule's stake; the steps keep their own amounts.
  EXPECT_EQ(r.rule["stake"], 100);
  // No minute, score or total-goal conditions are read from a two-step sentence.
  EXPECT_EQ(r.rule["conditions"], Json::array());
  EXPECT_EQ(r.recognized.front(), "两阶段规则: 开赛买小球50,30分钟没有进球买大球100");
  EXPECT_EQ(r.rule["name"], "今天-买小球");

  // Two labelled amounts stay with the steps: the rule's stake is the first.
  const auto labelled = parse_rule_text("所有比赛 开赛就下小 金额=50.5；如果35分钟时仍然没有进球，就买回大球 下注金额:80");
  EXPECT_EQ(labelled.rule["stake"], 50.5);
  EXPECT_TRUE(has(labelled.recognized, "步骤金额: 金额=50.5"));
  EXPECT_TRUE(has(labelled.recognized, "步骤金额: 下注金额:80"));
}

TEST(RuleKinds, CrossPhaseRuleRecord) {
  const auto r = parse_rule_text("今天所有比赛;开赛前1分钟让球盘口>=1球;滚球赛前让球方落后2球;买赛前让球方;金额=50");
  EXPECT_EQ(qiv::json::dump(r.rule["conditions"], -1), R"([{"field":"target_goal_diff","op":"<=","value":-2.0}])");
  EXPECT_EQ(r.rule["snapshot"]["remember"], "handicap_giver");
  // 开赛前1分钟 is the snapshot time here, not a pre-match condition.
  for (const auto& c : r.rule["conditions"]) EXPECT_NE(c["field"], "minutes_to_kickoff");
  EXPECT_FALSE(has(r.recognized, "赛前时间: 开赛前1分钟"));
}

TEST(RuleKinds, ExampleCrossPhaseSentenceKeepsOneUnreadWord) {
  // The sentence names no scope and no amount, and its 在 is read by no step.
  const auto r = parse_rule_text("赛前让球方在开赛前1分钟让球盘口至少1球；滚球中如果这支赛前强队落后2球，买赛前让球方");
  EXPECT_EQ(r.rule["phase"], "cross_phase");
  EXPECT_EQ(r.errors, (Strings{"未识别比赛范围：请写“今天所有球赛”、联赛，或球队。", "未填写下注金额，例如“金额=50”。",
                               "仍有未识别文字，已阻止保存：在"}));
}

TEST(RuleKinds, UnreadRepeatWordIsRefused) {
  const auto r = parse_rule_text("今天所有比赛;滚球;方向=主队;金额=50;允许重复 每场一次");
  EXPECT_EQ(r.rule["once_per_match"], true);
  EXPECT_EQ(r.errors, (Strings{"仍有未识别文字，已阻止保存：允许重复"}));
}

// Contradictions found by the semantic checks, as the whole parse reports them. Negative
// red cards and fractional second-half goals cannot be written (only digits are read),
// so those checks are covered on hand-built records.
TEST(RuleKinds, SemanticErrorsThroughTheParse) {
  struct Case {
    const char* text;
    Strings errors;
  };
  const Case cases[] = {
      {"今天所有比赛;滚球;市场:大小球;方向=主队;金额=50",
       {"大小球规则方向必须明确为大球或小球。", "市场与下注方向冲突。"}},
      {"所有比赛;滚球;方向=大球;让球>=1;金额=50", {"大小球市场不能使用让球盘口条件。"}},
      {"所有比赛;滚球;市场:让球;方向=主队;当前大小球盘口>=2.5;金额=50", {"让球市场不能使用大小球盘口条件。"}},
      {"所有比赛;开赛前30分钟;65分钟以上;方向=主队;金额=50", {"赛前市场不能使用滚球分钟、比分或分差条件。"}},
      {"所有比赛;滚球;65分钟以上;60分钟以前;方向=主队;金额=50", {"minute 的下限不能大于上限。"}},
      {"所有比赛;滚球;60分钟;70分钟;方向=主队;金额=50", {"minute 的下限不能大于上限。"}},
      {"所有比赛;滚球;下半场 30分钟以前;方向=主队;金额=50", {"minute 的下限不能大于上限。"}},
      {"所有比赛;滚球;方向=主队;主队赔率2.0-1.8;金额=50", {"home_odds 的下限不能大于上限。"}},
      {"所有比赛;赛前;下半场;方向=主队;金额=50",
       {"赛前市场不能使用滚球分钟、比分或分差条件。", "上/下半场条件只能用于滚球规则。"}},
      {"所有比赛;滚球;上半场 下半场进球数>=1;方向=大球;金额=50", {"下半场进球数条件只能用于下半场。"}},
      {"所有比赛;滚球;方向=大球;小球赔率>=1.9;金额=50", {"赔率方向与下注方向冲突。"}},
      {"所有比赛;滚球;方向=大球;主队赔率>=1.9;金额=50", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_rule_text(c.text);
    EXPECT_EQ(r.errors, c.errors);
    // The temporary keys the checks read are gone from the returned rule.
    EXPECT_FALSE(r.rule.contains("_direction_market"));
    EXPECT_FALSE(r.rule.contains("_odds_bound_target"));
  }
}

TEST(RuleKinds, ExplanationsOfParsedRules) {
  const auto seq = parse_rule_text("今天所有比赛;开赛买小球50，30分钟没有进球买大球100");
  EXPECT_EQ(human_rule(seq.rule),
            "我理解为：\n"
            "范围：今天\n"
            "阶段：多步骤\n"
            "市场：大小球\n"
            "方向：小球\n"
            "金额：100\n"
            "每场限制：最多下注一次\n"
            "\n"
            "执行说明：\n"
            "全部已设置条件同时满足时，选择小球，目标累计金额100。");

  const auto cross = parse_rule_text("今天所有比赛;开赛前1分钟让球盘口>=1球;滚球赛前让球方落后2球;买赛前让球方;金额=50;可重复");
  EXPECT_EQ(human_rule(cross.rule),
            "我理解为：\n"
            "范围：今天\n"
            "阶段：赛前→滚球\n"
            "市场：让球\n"
            "方向：赛前记录的让球方\n"
            "比分条件：目标队至少落后2球\n"
            "金额：50\n"
            "\n"
            "执行说明：\n"
            "全部已设置条件同时满足时，选择赛前记录的让球方，目标累计金额50。");

  const auto live = parse_rule_text("英超;滚球;方向=主队;金额=50");
  EXPECT_EQ(human_rule(live.rule),
            "我理解为：\n"
            "联赛：英超\n"
            "阶段：滚球\n"
            "市场：滚球让球\n"
            "方向：主队\n"
            "金额：50\n"
            "每场限制：最多下注一次\n"
            "\n"
            "执行说明：\n"
            "指定联赛，滚球比赛中，全部已设置条件同时满足时，选择主队，目标累计金额50。");
}

}  // namespace
}  // namespace qiv_rule_parser_v4
