/*
 * Runs parse_rule_text end to end and checks what it returns: errors, notes, recognised lines, the
 * generated name and id, the key order of the rule object, the copy of a picked scope and the
 * execution verdict. A fixture swaps in a fake clock for each test and restores the previous one
 * afterwards, so the time suffix of every id is kNow. The message constants must equal the
 * parser's texts exactly, and whole error and note lists are compared, so the order in which the
 * pipeline checks things is itself under test. The last two tests feed malformed and concurrent
 * input to show parsing neither throws nor gives different results across threads.
 */
#include "qiv_rule_parser_v4/pipeline.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "util/clock.hpp"

namespace qiv_rule_parser_v4 {
namespace {

using Strings = std::vector<std::string>;

// Ids end in '_' followed by this value, as the Names cases show.
constexpr long long kNow = 1'800'000'000;  // FakeClock's default start

// Every test runs on a fixed clock, so rule ids are known.
class Pipeline : public ::testing::Test {
 protected:
  // set_default_clock returns the clock it replaced, and TearDown puts that clock back so later
  // tests see the usual clock.
  void SetUp() override { previous_ = qiv::set_default_clock(std::make_shared<qiv::FakeClock>()); }
  void TearDown() override { qiv::set_default_clock(previous_); }

 private:
  std::shared_ptr<qiv::Clock> previous_;
};

// These are compared in full, so any change to the parser's wording must be made here too.
const std::string kNoScope = "未识别比赛范围：请写“今天所有球赛”、联赛，或球队。";
const std::string kNoPhase = "未明确赛前还是滚球，且无法从条件安全推断。";
const std::string kNoDirection = "未填写下注方向：主队/客队/领先队/落后队/让球方/受让方/大球/小球。";
const std::string kNoStake = "未填写下注金额，例如“金额=50”。";
const std::string kResidual = "仍有未识别文字，已阻止保存：";
const std::string kDataNote = "缺失比分、红牌、盘口、赔率等必要数据时，执行器会返回“无法判断”，不会按0处理。";
const std::string kPrematchNote = "未写‘滚球’，按当前约定自动识别为赛前主盘口。";
const std::string kNoConditionNote = "本规则没有附加条件：匹配比赛出现可下注主盘口后，每场最多执行一次。";
const std::string kTodayNote = "“今天”固定按 America/New_York 美东时间中午12:00至次日12:00作为一个监控周期。";
const std::string kRealNote = "此规则可由 V4 兼容 AUTO 真实自动执行；提交前会再次读取最终报价。";

// Keys come out in the order the rule object keeps them, which the key-order checks below rely on.
Strings keys_of(const Json& map) {
  Strings out;
  for (const auto& [k, v] : map.items()) out.push_back(k);
  return out;
}

TEST_F(Pipeline, EmptyTextGivesOnlyThePromptError) {
  // Blank input, ideographic spaces, tabs and line feeds included, stops after the single prompt
  // error: no notes or recognised lines, empty name and id, no parser_version, and an execution
  // reason saying capability was never decided.
  for (const char* raw : {"", "   ", "\u3000\t\n"}) {
    const auto r = parse_rule_text(raw);
    EXPECT_EQ(r.errors, Strings{"请输入规则文字"}) << raw;
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(r.recognized.empty());
    EXPECT_EQ(r.rule["name"], "");
    EXPECT_EQ(r.rule["id"], "");
    EXPECT_FALSE(r.rule.contains("parser_version"));
    EXPECT_EQ(r.rule["execution"]["reason"], "尚未完成执行能力判定");
    EXPECT_EQ(r.rule["source_text"], "");
  }
}

TEST_F(Pipeline, TodayLeagueHomeRule) {
  const auto r = parse_rule_text("今天英超比赛;方向=主队;金额=50");
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.rule["name"], "今天-英超-买主队");
  EXPECT_EQ(r.rule["id"], "今天-英超-买主队_" + std::to_string(kNow));
  EXPECT_EQ(r.rule["scope"]["league"]["lid"], "100021");
  EXPECT_EQ(r.rule["phase"], "prematch");
  EXPECT_EQ(r.rule["market"], "handicap");
  EXPECT_EQ(r.rule["bet_target"], "H");
  EXPECT_EQ(r.rule["stake"], 50);
  EXPECT_EQ(r.rule["execution"]["real_allowed"], true);
  // Notes follow a fixed order: inferred phase, no conditions, the today period, missing data,
  // then the execution note last.
  EXPECT_EQ(r.notes, (Strings{kPrematchNote, kNoConditionNote, kTodayNote, kDataNote, kRealNote}));
  EXPECT_EQ(r.recognized, (Strings{"今天: 今天", "联赛: 英超", "方向: 方向=主队", "金额: 金额=50"}));
  // Seventeen keys, then the parser version; no temporary key is left.
  EXPECT_EQ(keys_of(r.rule), (Strings{"schema_version", "id", "name", "enabled", "source_text", "scope", "phase",
                                      "market", "bet_target", "stake", "conditions_logic", "conditions", "steps",
                                      "snapshot", "once_per_match", "cooldown_seconds", "execution",
                                      "parser_version"}));
  EXPECT_EQ(r.rule["parser_version"], "4.0");
}

TEST_F(Pipeline, ErrorTables) {
  struct Case {
    const char* text;
    Strings errors;
  };
  // Each list is the full error output in the order the pipeline checks: scope, phase, direction,
  // stake, then residual. A zero stake is reported as not positive; an amount with 元 is reported
  // as residual text; two amounts count as none; a market that disagrees with the direction gives
  // both the direction error and the conflict error.
  const Case cases[] = {
      {"金额=0", {kNoScope, kNoPhase, kNoDirection, "下注金额必须大于0。"}},
      {"金额=50元", {kNoScope, kNoPhase, kNoDirection, kResidual + "元"}},
      {"所有比赛;方向=大球", {kNoStake}},
      {"所有比赛;方向=大球;金额=50;金额=80", {kNoStake}},
      {"今晚所有比赛;方向=主队;金额=50", {"“今晚”尚未定义明确起止时间；请改成“今天”或写明时间范围。"}},
      {"所有比赛;方向=指定球队;金额=5", {"方向=指定球队时必须指定球队。"}},
      {"所有比赛;市场:大小球;方向=主队;金额=5", {"大小球规则方向必须明确为大球或小球。", "市场与下注方向冲突。"}},
      {"所有比赛;市场:让球;方向=大球;金额=5", {"让球规则不能使用大/小球方向.", "市场与下注方向冲突。"}},
      {"所有比赛;买主队;方向=客队;金额=5", {kResidual + "买主队"}},
      {"滚球；65分钟以上；方向=小球；金额=50", {kNoScope}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rule_text(c.text).errors, c.errors) << c.text;
}

TEST_F(Pipeline, BuiltInExampleTwoIsRefusedByTheResidualGate) {
  // The example as the examples box shows it, with the scope the user picks beside it.
  const Json all = Json::parse(R"({"version":1,"mode":"all","items":[]})");
  const auto r = parse_rule_text("例2：滚球；65分钟以上；方向=小球；金额=50", &all);
  // The example's own label "例2" is no rule wording.
  EXPECT_EQ(r.errors, Strings{kResidual + "例2"});
  EXPECT_EQ(r.rule["phase"], "live");
  EXPECT_EQ(r.rule["market"], "total");
  EXPECT_EQ(r.rule["bet_target"], "U");
  EXPECT_EQ(r.rule["stake"], 50);
  EXPECT_EQ(r.rule["execution"]["reason"], "滚球大小球大/小均已真实验证");
  // Recognised lines follow pass order, not text order, so the minute condition comes after the
  // amount.
  EXPECT_EQ(r.recognized, (Strings{"阶段: 滚球", "方向: 方向=小球", "金额: 金额=50", "时间: 65分钟以上"}));
  // Without the label the same rule saves with no errors, because a usable all-matches scope
  // counts as the rule's scope, unlike the last ErrorTables case with no picked scope.
  EXPECT_EQ(parse_rule_text("滚球；65分钟以上；方向=小球；金额=50", &all).errors, Strings{});
}

TEST_F(Pipeline, Names) {
  struct Case {
    const char* text;
    const char* name;
    const char* id_head;
  };
  // Names join the period, league, team and 买 plus the direction with '-', and leagues with '/'. A
  // text with no such parts falls back to 自定义规则. The id passes the name through clean_id, so '/'
  // and blanks become '_'.
  const Case cases[] = {
      {"今天英超比赛;方向=主队;金额=50", "今天-英超-买主队", "今天-英超-买主队"},
      {"今天所有比赛;联赛:英超/西甲;方向=主队;金额=50", "今天-英超/西甲-买主队", "今天-英超_西甲-买主队"},
      {"美东时间今天没有开赛的比赛;方向=小球;金额=5", "今天未开赛-买小球", "今天未开赛-买小球"},
      {"球队:拜仁;方向=指定球队;金额=5", "拜仁-买指定球队", "拜仁-买指定球队"},
      {"五大联赛;方向=领先队;金额=5", "英超/意甲/西甲/德甲/法甲-买领先队", "英超_意甲_西甲_德甲_法甲-买领先队"},
      {"所有比赛;方向=大球;金额=5", "买大球", "买大球"},
      {"皇马客场;英超;买受让方", "英超-皇马-买受让方", "英超-皇马-买受让方"},
      {"金额=50", "自定义规则", "自定义规则"},
      {"今天;联赛:Some League;方向=主队", "今天-Some League-买主队", "今天-Some_League-买主队"},
  };
  for (const auto& c : cases) {
    const auto r = parse_rule_text(c.text);
    EXPECT_EQ(r.rule["name"], c.name) << c.text;
    EXPECT_EQ(r.rule["id"], std::string(c.id_head) + "_" + std::to_string(kNow)) << c.text;
  }
}

TEST_F(Pipeline, SameNameWithinOneSecondGivesTheSameId) {
  // Both texts give the same name and the fixed clock stays in the same second, so the ids
  // collide.
  const auto a = parse_rule_text("今天所有比赛;方向=大球;金额=50");
  const auto b = parse_rule_text("今天的比赛;买大球 80");
  EXPECT_EQ(a.rule["id"], b.rule["id"]);
}

TEST_F(Pipeline, MarketAndPhaseDefaults) {
  EXPECT_EQ(parse_rule_text("所有比赛;方向=大球;金额=5").rule["market"], "total");
  EXPECT_EQ(parse_rule_text("所有比赛;方向=主队;金额=5").rule["market"], "handicap");
  const auto pre = parse_rule_text("所有比赛;方向=大球;金额=5");
  EXPECT_EQ(pre.rule["phase"], "prematch");
  EXPECT_EQ(pre.notes.front(), kPrematchNote);
  EXPECT_EQ(parse_rule_text("所有比赛;滚球;方向=大球;金额=5").rule["phase"], "live");
}

TEST_F(Pipeline, MinutesBeforeKickoffMakeARulePrematch) {
  // A minutes-before-kickoff condition overrides 滚球 and makes the rule prematch without a phase
  // error; the bound is stored as the float 30.0 with <=.
  const auto r = parse_rule_text("所有比赛;滚球;开赛前30分钟;方向=主队;金额=5");
  EXPECT_EQ(r.rule["phase"], "prematch");
  EXPECT_EQ(qiv::json::dump(r.rule["conditions"], -1), R"([{"field":"minutes_to_kickoff","op":"<=","value":30.0}])");
  EXPECT_TRUE(r.errors.empty());
  EXPECT_NE(std::find(r.recognized.begin(), r.recognized.end(), "赛前时间: 开赛前30分钟"), r.recognized.end());
  // With a condition there is no "no conditions" note.
  EXPECT_EQ(std::find(r.notes.begin(), r.notes.end(), kNoConditionNote), r.notes.end());
}

TEST_F(Pipeline, ResidualIsCutAt160Characters) {
  std::string junk;
  for (int i = 0; i < 200; ++i) junk += "甲";
  // The residual is cut to its first 160 characters, counted as characters although each 甲 takes
  // three UTF-8 bytes.
  const auto r = parse_rule_text("所有比赛;方向=主队;金额=5;" + junk);
  std::string first160;
  for (int i = 0; i < 160; ++i) first160 += "甲";
  EXPECT_EQ(r.errors, Strings{kResidual + first160});
}

TEST_F(Pipeline, RecognizedLinesAreDistinctAndInOrder) {
  // The repeated 滚球 gives one recognised line, and the all-matches line comes first although it is
  // written second.
  const auto r = parse_rule_text("滚球 滚球;所有比赛;方向=大球;金额=5");
  EXPECT_EQ(r.recognized, (Strings{"全部比赛: 所有比赛", "阶段: 滚球", "方向: 方向=大球", "金额: 金额=5"}));
}

TEST_F(Pipeline, UsablePickedScopeIsCopiedAndCoversTheRule) {
  Json picked = Json::parse(R"({"version":1,"mode":"match","items":[{"home_name":"A","away_name":"B"}]})");
  // A usable scope counts as the rule's scope: scope.all becomes true, and the scope is stored as
  // match_scope, the 18th key, just before parser_version.
  const auto r = parse_rule_text("A对B;滚球;方向=主队;金额=50", &picked);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.rule["scope"]["all"], true);
  EXPECT_EQ(r.rule["match_scope"], picked);
  EXPECT_EQ(keys_of(r.rule).back(), "parser_version");
  EXPECT_EQ(keys_of(r.rule)[17], "match_scope");
  EXPECT_NE(std::find(r.recognized.begin(), r.recognized.end(), "已选比赛: A对B"), r.recognized.end());
  picked["items"].clear();  // the rule keeps its own copy
  EXPECT_EQ(r.rule["match_scope"]["items"].size(), 1u);

  const Json unusable = Json::parse(R"({"mode":"league","items":[]})");
  // An unusable scope is neither stored nor counted, so the missing-scope error comes back.
  const auto u = parse_rule_text("滚球;方向=主队;金额=50", &unusable);
  EXPECT_FALSE(u.rule.contains("match_scope"));
  EXPECT_EQ(u.errors, Strings{kNoScope});
}

TEST_F(Pipeline, DirectionErrorsComeBeforeTheChecks) {
  const Json picked = Json::parse(R"({"mode":"match","items":[{"home_name":"A","away_name":"B"}]})");
  // Errors raised while reading the direction come before the final checks, which then also report
  // the direction as missing.
  const auto r = parse_rule_text("滚球;买A,买B;金额=50", &picked);
  ASSERT_GE(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0], "投注球队不唯一，请只指定当前已选比赛中的一个标准球队名称。");
  EXPECT_EQ(r.errors[1], kNoDirection);
}

TEST_F(Pipeline, ExecutionAndItsNote) {
  // 滚球 with the 赛前 of 赛前让球方: both phases, which no real execution covers.
  const auto r = parse_rule_text("所有比赛;滚球;方向=赛前让球方;金额=5");
  // With two phase words the rule becomes cross_phase, which has no real execution, and the
  // monitoring-only note carries the reason.
  EXPECT_EQ(r.rule["phase"], "cross_phase");
  EXPECT_EQ(r.rule["execution"]["real_allowed"], false);
  EXPECT_EQ(r.rule["execution"]["reason"], "当前规则类型尚未开放真实自动执行");
  EXPECT_EQ(r.notes.back(), "此规则当前只允许监控：当前规则类型尚未开放真实自动执行");
  const auto total = parse_rule_text("所有比赛;滚球;市场:大小球;方向=主队;金额=5");
  EXPECT_EQ(total.notes.back(), "此规则当前只允许监控：滚球大小球方向必须是大球或小球");
  // Filled also for rules with errors, so a preview can show them.
  const auto bad = parse_rule_text("方向=主队");
  EXPECT_FALSE(bad.errors.empty());
  EXPECT_EQ(bad.rule["name"], "买主队");
  EXPECT_EQ(bad.rule["parser_version"], "4.0");
  // With no phase word the rule defaults to prematch handicap H, so the capability check passes
  // despite the errors, and the temporary _direction_market key is removed.
  EXPECT_EQ(bad.rule["execution"]["reason"], "赛前让球 FT_order_view→FT_bet→今日注单已验证；rtype 以最终报价 fast_check 为准");
  EXPECT_EQ(bad.notes.back(), kRealNote);
  EXPECT_FALSE(bad.rule.contains("_direction_market"));
}

TEST_F(Pipeline, HostileTextNeverThrows) {
  const std::string cases[] = {
      std::string("金额=\xff\xfe\x80", 8),
      std::string("方向=主队\0金额=5", 20),
      std::string(100000, '('),
      "联赛:" + std::string(5000, 'a'),
      "买" + std::string(3000, '9'),
      // Numbers too long to be numbers: never a saveable rule with a null bound.
      "所有比赛;开赛前" + std::string(400, '9') + "分钟;方向=主队;金额=5",
      "所有比赛;滚球;" + std::string(400, '9') + "分钟以上;方向=小球;金额=50",
      "所有比赛;滚球;主队赔率>=" + std::string(400, '9') + ";方向=主队;金额=50",
  };
  for (const auto& c : cases) {
    RuleTextParseResult r;
    // Every case must produce errors and still serialise to JSON without throwing.
    EXPECT_NO_THROW(r = parse_rule_text(c));
    EXPECT_FALSE(r.errors.empty());
    EXPECT_NO_THROW((void)qiv::json::dump(parse_result_json(r), -1));
  }
}

TEST_F(Pipeline, ParsesOnSeveralThreadsAtOnce) {
  const Json picked = Json::parse(R"({"mode":"match","items":[{"home_name":"A","away_name":"B"}]})");
  const std::vector<std::string> sentences = {
      "今天英超比赛;方向=主队;金额=50", "联赛:英超和意甲与德甲、法甲|西甲,荷甲;方向=买主队;金额=50元",
      "美东时间今天没有开赛的比赛;滚球;方向=小球;金额=50", "球队:拜仁;主场;买拜仁慕尼黑 100",
      "A对B;买A 金额=50", "今晚所有比赛;让球盘口;大小盘;方向=大球;金额=5", "",
  };
  std::vector<std::string> expected;
  // Expected outputs come from one run on this thread; each worker then repeats every sentence 50
  // times and counts any difference.
  for (const auto& s : sentences) expected.push_back(qiv::json::dump(parse_result_json(parse_rule_text(s, &picked)), -1));

  std::vector<std::thread> threads;
  // Each thread writes only its own counter, so no two threads share an element.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < sentences.size(); ++i) {
          const auto got = qiv::json::dump(parse_result_json(parse_rule_text(sentences[i], &picked)), -1);
          if (got != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace qiv_rule_parser_v4
