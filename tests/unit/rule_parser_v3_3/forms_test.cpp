// Two-step, cross-phase and repeat forms of legacy rule sentences.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "qiv_rule_parser_v3_3/parse_driver.hpp"
#include "step_run.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using qiv::Json;

// Thin wrappers that pass the StepRun's parts to the legacy steps; each returns whether its form
// was recognised.
bool sequence(StepRun& r) { return _sequence_parse(r.text, r.tracker, r.rule, r.errors, r.notes); }
bool cross_phase(StepRun& r) { return _cross_phase_parse(r.text, r.tracker, r.rule, r.notes); }

TEST(LegacyTwoStep, RecognisedOnOneLine) {
  // The stake 50.0 is stored as the integer 50. 开赛 becomes a match_start trigger, and 70分钟 becomes
  // minute_reached 70. 没有进球 becomes total_goals = 0. Only step 2 requires the previous step's
  // success, and the whole sentence is marked under a single label.
  StepRun r("开赛就买小球 金额=50.0，如果70分钟时仍然没有进球，买回大球100");
  ASSERT_TRUE(sequence(r));
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.rule["phase"], "sequence");
  EXPECT_EQ(r.rule["market"], "total");
  EXPECT_EQ(r.rule["bet_target"], "U");
  EXPECT_TRUE(r.rule["stake"].is_number_integer());
  EXPECT_EQ(qiv::json::dump(r.rule["steps"], -1),
            R"([{"index":1,"phase":"live","market":"total","bet_target":"U","stake":50,)"
            R"("trigger":{"kind":"match_start"},"conditions":[],"requires_previous_success":false},)"
            R"({"index":2,"phase":"live","market":"total","bet_target":"O","stake":100,)"
            R"("trigger":{"kind":"minute_reached","minute":70},)"
            R"("conditions":[{"field":"total_goals","op":"=","value":0.0}],"requires_previous_success":true}])");
  EXPECT_EQ(r.notes, (Notes{"已识别为两阶段规则；第二步只有第一步真实成功后才允许继续。"}));
  EXPECT_EQ(r.tracker.labels().size(), 1u);
  EXPECT_EQ(r.tracker.residual(), "");

  StepRun short_words("开赛下小12.5 60分钟无入球下大20");
  ASSERT_TRUE(sequence(short_words));
  // A fractional stake stays a float, and the shorter wording 下小/下大/无入球 is also accepted.
  EXPECT_EQ(short_words.rule["stake"], 12.5);
  EXPECT_EQ(short_words.rule["steps"][1]["trigger"]["minute"], 60);

  // Split over two lines, the form is not recognised; the rule is left equal to a fresh empty rule
  // and no note is added.
  StepRun two_lines("开赛就买小球50\n70分钟没有进球买大球100");
  EXPECT_FALSE(sequence(two_lines));
  EXPECT_EQ(two_lines.rule, _empty_rule(two_lines.text));
  EXPECT_TRUE(two_lines.notes.empty());
}

class LegacyFormsInTheDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The full driver reads the default clock; a fake one keeps results fixed, and TearDown puts
    // the previous clock back so later tests see the real one.
    previous_ = qiv::set_default_clock(std::make_shared<qiv::FakeClock>());
  }
  void TearDown() override { qiv::set_default_clock(previous_); }
  std::shared_ptr<qiv::Clock> previous_;
};

TEST_F(LegacyFormsInTheDriver, StakeStepSeesTheAmountLabels) {
  // Both amounts labelled: both marked as step amounts, the first stays the stake.
  const auto both = parse_rule_text("今天英超 开赛就买小球金额=50 70分钟没有进球买大球金额=100");
  EXPECT_EQ(both.rule["stake"], 50);
  EXPECT_EQ(both.rule["market"], "total");
  EXPECT_EQ(both.errors, std::vector<std::string>{});
  // Recognized entries take the form "label: text"; the second labelled amount is marked as a step
  // amount.
  EXPECT_NE(std::find(both.recognized.begin(), both.recognized.end(), "步骤金额: 金额=100"), both.recognized.end());
  // Only the second labelled: it overwrites the stake, the steps keep their amounts.
  const auto second = parse_rule_text("今天英超 开赛就买小球50 70分钟没有进球买大球金额=100");
  EXPECT_EQ(second.rule["stake"], 100);
  EXPECT_EQ(second.rule["steps"][0]["stake"], 50);
  // Real execution stays off for this form, with the reason saying that only the tested live
  // handicap path is open.
  EXPECT_EQ(second.rule["execution"]["reason"], "真实自动下注当前只开放已实测的滚球让球链路");
}

TEST(LegacyCrossPhase, SnapshotThenLiveDeficit) {
  StepRun r("今天英超 开赛前1分钟 让球盘口>=1球的赛前让球方 滚球 这支赛前强队落后2球 方向=赛前让球方");
  ASSERT_TRUE(cross_phase(r));
  EXPECT_EQ(r.rule["phase"], "cross_phase");
  EXPECT_EQ(r.rule["market"], "handicap");
  EXPECT_EQ(r.rule["bet_target"], "pregame_giver");
  // The snapshot is taken one minute before kickoff on the handicap market and remembers which
  // side gives the handicap.
  EXPECT_EQ(qiv::json::dump(r.rule["snapshot"], -1),
            R"({"when":"kickoff_minus_1m","market":"handicap",)"
            R"("condition":{"field":"handicap_magnitude","op":">=","value":1.0},"remember":"handicap_giver"})");
  // 落后2球 becomes target_goal_diff <= -2.
  EXPECT_EQ(qiv::json::dump(r.rule["conditions"], -1), R"([{"field":"target_goal_diff","op":"<=","value":-2.0}])");
  EXPECT_EQ(r.tracker.labels(), (Labels{{"快照时间", "开赛前1分钟"},
                                        {"赛前让球方对象", "让球方"},
                                        {"赛前快照盘口", "让球盘口>=1球"},
                                        {"滚球条件", "这支赛前强队落后2球"},
                                        {"阶段", "滚球"}}));
  EXPECT_EQ(r.notes, (Notes{"已识别为赛前快照→滚球追踪规则；真实执行暂不启用，先做监控验证。"}));
}

// (sentence, recognised, deficit value).
TEST(LegacyCrossPhase, GateAndDeficit) {
  // The form needs 开赛前1分钟, a 盘口至少 line starting with 1, the word 赛前让球方 and 滚球. A missing deficit
  // defaults to -2, and 开赛前10分钟 fails the gate. On failure the rule equals a fresh empty rule.
  const struct {
    const char* text;
    bool recognised;
    double value;
  } cases[] = {
      {"开赛前1分钟 盘口至少1 赛前让球方 滚球", true, -2.0},  // no deficit phrase
      {"开赛前1分钟 盘口至少1 滚球中赛前让球方至少落后 3 球", true, -3.0},
      {"开赛前1分钟 盘口至少1 赛前让球方 滚球后落后1球", true, -1.0},
      {"开赛前1分钟 盘口至少1.5 赛前让球方 滚球", true, -2.0},  // begins with 1: still passes
      {"开赛前1分钟 盘口至少1 赛前让球方", false, 0},
      {"开赛前1分钟 盘口至少1 让球方 滚球", false, 0},
      {"开赛前10分钟 盘口至少1 赛前让球方 滚球", false, 0},
      {"开赛前1分钟 赛前让球方 滚球", false, 0},
  };
  for (const auto& c : cases) {
    StepRun r(c.text);
    EXPECT_EQ(cross_phase(r), c.recognised) << c.text;
    if (c.recognised) {
      EXPECT_EQ(r.rule["conditions"][0]["value"], c.value) << c.text;
    } else {
      EXPECT_EQ(r.rule, _empty_rule(r.text)) << c.text;
    }
  }
}

TEST(LegacyRepeat, OnceRepeatAndInterval) {
  const struct {
    const char* text;
    bool once;
    Json cooldown;
    Labels labels;
  } cases[] = {
      {"每场最多 1 次", true, nullptr, {{"次数", "每场最多 1 次"}}},
      {"每场一次 可重复", true, nullptr, {{"次数", "每场一次"}}},  // the repeat phrase stays unmarked
      {"允许重复 间隔10分钟", false, 600, {{"次数", "允许重复"}, {"冷却", "间隔10分钟"}}},
      {"间隔 ５ 分钟", true, 300, {{"冷却", "间隔 ５ 分钟"}}},
      {"滚球", true, nullptr, {}},
  };
  for (const auto& c : cases) {
    StepRun r(c.text);
    _repeat_parse(r.text, r.tracker, r.rule);
    EXPECT_EQ(r.rule["once_per_match"], c.once) << c.text;
    EXPECT_EQ(r.rule["cooldown_seconds"], c.cooldown) << c.text;
    EXPECT_EQ(r.tracker.labels(), c.labels) << c.text;
  }
}

}  // namespace
}  // namespace qiv_rule_parser_v3_3
