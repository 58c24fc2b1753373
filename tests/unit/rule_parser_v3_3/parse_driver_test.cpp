// The legacy parse driver: whole sentences, the checks, name and id, and the execution policy.
#include "qiv_rule_parser_v3_3/parse_driver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "qiv_rule_parser_v3_3/rule_record.hpp"
#include "util/clock.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using qiv::Json;
using Texts = std::vector<std::string>;

// Exercises parse_rule_text end to end, with the default clock swapped for a FakeClock fixed at
// 1,800,000,000 seconds, so every generated id ends in _1800000000. SetUp keeps the clock it
// replaced and TearDown puts it back, so tests outside this fixture are not tied to the fixed
// time. The tests check the record fields, the order of validation errors, the recognised items
// and notes, name and id building, and the execution verdict. The last test calls
// _execution_capability directly on hand-built records and does not use the fixture.
class LegacyParse : public ::testing::Test {
 protected:
  void SetUp() override {
    // set_default_clock returns the clock it replaced; that value is kept for TearDown.
    previous_ = qiv::set_default_clock(
        std::make_shared<qiv::FakeClock>(qiv::Clock::SystemTime(std::chrono::seconds(1'800'000'000))));
  }
  void TearDown() override { qiv::set_default_clock(previous_); }
  std::shared_ptr<qiv::Clock> previous_;
};

// This note is expected last for a rule that real execution allows. For monitor-only rules, a
// sentence naming the reason takes the last place instead.
constexpr const char* kMissingData = "缺失比分、红牌、盘口、赔率等必要数据时，执行器会返回“无法判断”，不会按0处理。";
// This note is expected whenever the sentence contains the today word, and it comes before the
// missing-data note.
constexpr const char* kToday = "“今天”固定按 America/New_York 美东时间中午12:00至次日12:00作为一个监控周期。";

TEST_F(LegacyParse, ALiveHandicapRuleIsComplete) {
  const auto r = parse_rule_text("今天英超 滚球 65分钟以后 方向=主队 金额=50");
  EXPECT_EQ(r.errors, Texts{});
  EXPECT_EQ(r.rule["id"], "今天-英超-买主队_1800000000");
  EXPECT_EQ(r.rule["name"], "今天-英超-买主队");
  EXPECT_EQ(r.rule["source_text"], "今天英超 滚球 65分钟以后 方向=主队 金额=50");
  EXPECT_EQ(r.rule["scope"]["league"],
            Json::parse(R"({"input":"英超","lid":"100021","qiv_names":["英格兰超级联赛","英格兰超级足球联赛","英超"]})"));
  EXPECT_EQ(r.rule["phase"], "live");
  EXPECT_EQ(r.rule["market"], "handicap");
  EXPECT_EQ(r.rule["bet_target"], "H");
  EXPECT_TRUE(r.rule["stake"].is_number_integer());
  EXPECT_EQ(r.rule["stake"], 50);
  // An indent of -1 gives a compact dump, which shows that the minute written as 65 is stored as
  // the real 65.0.
  EXPECT_EQ(qiv::json::dump(r.rule["conditions"], -1), R"([{"field":"minute","op":">=","value":65.0}])");
  // Real execution is allowed here because the phase is live, the market is handicap, the target
  // is H, and there are no steps, no snapshot and no repeat.
  EXPECT_EQ(r.rule["execution"],
            Json::parse(R"({"real_allowed":true,"reason":"滚球让球单步骤规则，可进入已验证提交链路"})"));
  EXPECT_EQ(r.recognized,
            (Texts{"今天: 今天", "联赛: 英超", "阶段: 滚球", "方向: 方向=主队", "金额: 金额=50", "时间: 65分钟以后"}));
  EXPECT_EQ(r.notes, (Texts{kToday, kMissingData}));
}

TEST_F(LegacyParse, BlankSentenceStopsAtOnce) {
  // The second case mixes ASCII whitespace with a full-width space. It is rejected like the empty
  // string, so full-width blanks count as blank.
  for (const char* blank : {"", "  \n\t　"}) {
    const auto r = parse_rule_text(blank);
    EXPECT_EQ(r.errors, Texts{"请输入规则文字"});
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(r.recognized.empty());
    // The record equals the empty rule with an empty source_text, so nothing of the blank input is
    // kept.
    EXPECT_EQ(r.rule, _empty_rule(""));
  }
}

// (sentence, errors in order).
TEST_F(LegacyParse, ChecksInTheirOrder) {
  // Each case takes one part from, or spoils one part of, an otherwise valid sentence. Where two
  // checks fail, both errors are listed: the missing phase comes before the missing trigger.
  const struct {
    const char* text;
    Texts errors;
  } cases[] = {
      {"滚球 65分钟以后 方向=主队 金额=50", {"未识别比赛范围：请写“今天所有球赛”、联赛，或球队。"}},
      {"今晚英超 滚球 65分钟以后 方向=主队 金额=50", {"“今晚”尚未定义明确起止时间；请改成“今天”或写明时间范围。"}},
      {"今天英超 方向=主队 金额=50",
       {"未明确赛前还是滚球，且无法从条件安全推断。", "没有识别到任何触发条件；为避免无条件执行，已阻止保存。"}},
      {"今天英超 滚球 65分钟以后 金额=50", {"未填写下注方向：主队/客队/领先队/落后队/让球方/受让方/大球/小球。"}},
      {"今天英超 滚球 65分钟以后 方向=主队", {"未填写下注金额，例如“金额=50”。"}},
      {"今天英超 滚球 65分钟以后 方向=主队 金额=0", {"下注金额必须大于0。"}},
      {"今天英超 滚球 领先1球 方向=主队 金额=50", {"“领先/落后几球”没有绑定到具体球队或动态下注对象。"}},
      {"今天英超 滚球 65分钟以后 方向=指定球队 金额=50", {"方向=指定球队时必须指定球队。"}},
      {"今天英超 滚球 65分钟以后 方向=主队 金额=50元", {"仍有未识别文字，已阻止保存：元"}},
      {"今天英超 滚球 方向=主队 金额=50", {"没有识别到任何触发条件；为避免无条件执行，已阻止保存。"}},
      // Kick-off words lift the trigger check but still count for the residual.
      {"今天英超 滚球 一开赛 方向=主队 金额=50", {"仍有未识别文字，已阻止保存：一开赛"}},
      {"今天英超 滚球 开赛就 方向=主队 金额=50", {"仍有未识别文字，已阻止保存：开赛"}},
  };
  // The error vectors are compared whole, so both the wording and the order of the messages
  // matter.
  for (const auto& c : cases) EXPECT_EQ(parse_rule_text(c.text).errors, c.errors) << c.text;
}

TEST_F(LegacyParse, TotalMarketNeedsOverOrUnder) {
  // A total-line condition sets the market when no direction did.
  const auto r = parse_rule_text("今天英超 滚球 大小球盘口>=2.5 金额=50");
  EXPECT_EQ(r.rule["market"], "total");
  // Two errors follow, in order: the missing direction, then the total-market rule that needs over
  // or under.
  EXPECT_EQ(r.errors, (Texts{"未填写下注方向：主队/客队/领先队/落后队/让球方/受让方/大球/小球。",
                             "大小球规则方向必须明确为大球或小球。"}));
  // The direction's market comes first and stays.
  EXPECT_EQ(parse_rule_text("今天英超 滚球 大小球盘口>=2.5 方向=主队 金额=50").rule["market"], "handicap");
}

TEST_F(LegacyParse, ResidualIsCutTo160Characters) {
  const std::string rest(200, 'x');
  const auto r = parse_rule_text("今天英超 滚球 65分钟以后 方向=主队 金额=50 " + rest);
  ASSERT_EQ(r.errors.size(), 1u);
  // Only the first 160 of the 200 residual characters appear in the message.
  EXPECT_EQ(r.errors[0], "仍有未识别文字，已阻止保存：" + std::string(160, 'x'));
  // Code points, not bytes.
  std::string wide;
  // 170 characters of three UTF-8 bytes each make 510 bytes. The expected 480 bytes are exactly
  // 160 code points, so the cut never splits a character.
  for (int i = 0; i < 170; ++i) wide += "甲";
  const auto w = parse_rule_text("今天英超 滚球 65分钟以后 方向=主队 金额=50 " + wide);
  EXPECT_EQ(w.errors.at(0), "仍有未识别文字，已阻止保存：" + wide.substr(0, 160 * 3));
}

TEST_F(LegacyParse, MarketCompletion) {
  // With no condition setting a market, the direction decides it: over leads to total, and home
  // leads to handicap.
  EXPECT_EQ(parse_rule_text("今天所有比赛 滚球 65分钟以后 方向=大球 金额=50").rule["market"], "total");
  EXPECT_EQ(parse_rule_text("今天所有比赛 滚球 65分钟以后 方向=主队 金额=50").rule["market"], "handicap");
}

TEST_F(LegacyParse, MinutesBeforeKickoffMakeItPrematch) {
  const auto r = parse_rule_text("今天英超 滚球 开赛前10分钟 方向=主队 金额=50");
  // The minutes-before-kickoff phrase sets prematch even though the live word came first.
  EXPECT_EQ(r.rule["phase"], "prematch");  // replaces the live phase
  EXPECT_EQ(qiv::json::dump(r.rule["conditions"], -1),
            R"([{"field":"minutes_to_kickoff","op":"<=","value":10.0}])");
  EXPECT_NE(std::find(r.recognized.begin(), r.recognized.end(), "赛前时间: 开赛前10分钟"), r.recognized.end());
}

TEST_F(LegacyParse, NameAndId) {
  // With no today word and no league, the name is only the direction part. The id is that name, an
  // underscore and the clock seconds.
  const auto all = parse_rule_text("所有比赛 滚球 65分钟以后 方向=大球 金额=50");
  EXPECT_EQ(all.rule["name"], "买大球");
  EXPECT_EQ(all.rule["id"], "买大球_1800000000");
  // A sentence with no direction and no scope falls back to the fixed custom-rule name.
  const auto none = parse_rule_text("滚球 65分钟以后");
  EXPECT_EQ(none.rule["name"], "自定义规则");
  const auto team = parse_rule_text("球队=皇马;滚球 65分钟以后 方向=客队 金额=50");
  // The team input becomes the name prefix, in place of the today and league parts.
  EXPECT_EQ(team.rule["name"], "皇马-买客队");
}

TEST_F(LegacyParse, MonitorOnlyRulesSayWhy) {
  const auto over = parse_rule_text("今天英超 滚球 65分钟以后 方向=大球 金额=50");
  EXPECT_FALSE(over.rule["execution"]["real_allowed"]);
  // An over bet keeps real execution off, and the reason is appended as the last note.
  EXPECT_EQ(over.notes.back(), "此规则当前只允许监控：大小球真实 FT_bet 尚未实测确认");
  // "赛前" inside the direction word makes a live rule cross-phase.
  const auto giver = parse_rule_text("今天英超 滚球 65分钟以后 方向=赛前让球方 金额=50");
  EXPECT_EQ(giver.rule["phase"], "cross_phase");
  EXPECT_EQ(giver.notes.back(), "此规则当前只允许监控：真实自动下注当前只开放已实测的滚球让球链路");
  const auto repeat = parse_rule_text("今天英超 滚球 65分钟以后 方向=主队 金额=50 可重复");
  // The repeat word gives the same reason that _execution_capability returns for once_per_match
  // false.
  EXPECT_EQ(repeat.rule["execution"]["reason"], "重复触发规则暂不允许真实自动执行");
  const auto home = parse_rule_text("今天英超 滚球 65分钟以后 方向=主队 金额=50");
  EXPECT_EQ(home.notes.back(), kMissingData);
}

TEST_F(LegacyParse, RecognisedItemsAreListedOnce) {
  // The same label and text twice give one item; time-zone words are recognised.
  const auto r = parse_rule_text("美东时间今天英超 滚球 65分钟以后 方向=主队 金额=50 美东时间");
  EXPECT_EQ(r.errors, Texts{});
  EXPECT_EQ(std::count(r.recognized.begin(), r.recognized.end(), "时区: 美东时间"), 1);
  EXPECT_EQ(r.recognized.front(), "今天: 美东时间今天");
}

// Each row trips one check: a phase other than live, a market other than handicap (even an empty
// one), non-empty steps or a snapshot, repeat allowed, or a target that cannot be submitted. An
// empty steps array together with a null snapshot counts as neither, and an empty record fails on
// phase.
TEST(LegacyExecutionCapability, SixRowsOnHandBuiltRecords) {
  const struct {
    const char* record;
    bool allowed;
    const char* reason;
  } cases[] = {
      {R"({"phase":"prematch","market":"handicap","bet_target":"H"})", false,
       "真实自动下注当前只开放已实测的滚球让球链路"},
      {R"({"phase":"live","market":"","bet_target":"H"})", false, "大小球真实 FT_bet 尚未实测确认"},
      {R"({"phase":"live","market":"handicap","bet_target":"H","steps":[{"index":1}]})", false,
       "跨阶段/多步骤规则先监控验证"},
      {R"({"phase":"live","market":"handicap","bet_target":"H","snapshot":{"when":"x"}})", false,
       "跨阶段/多步骤规则先监控验证"},
      {R"({"phase":"live","market":"handicap","bet_target":"H","once_per_match":false})", false,
       "重复触发规则暂不允许真实自动执行"},
      {R"({"phase":"live","market":"handicap","bet_target":"selected_team"})", true,
       "滚球让球单步骤规则，可进入已验证提交链路"},
      {R"({"phase":"live","market":"handicap","bet_target":"pregame_giver","steps":[],"snapshot":null})", false,
       "当前方向尚未接入已验证的滚球让球提交链路"},
      {R"({})", false, "真实自动下注当前只开放已实测的滚球让球链路"},
  };
  for (const auto& c : cases) {
    const auto v = _execution_capability(Json::parse(c.record));
    EXPECT_EQ(v.real_allowed, c.allowed) << c.record;
    EXPECT_EQ(v.reason, c.reason) << c.record;
  }
}

}  // namespace
}  // namespace qiv_rule_parser_v3_3
