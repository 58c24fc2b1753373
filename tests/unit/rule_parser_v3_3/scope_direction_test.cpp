// Scope, phase, direction and stake of legacy rule sentences.
#include <gtest/gtest.h>

#include "step_run.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using qiv::Json;

// Runs single extraction steps (_scope_parse, _phase_parse, _direction_parse, _stake_parse) on a
// StepRun, which normalises the sentence and gives it a fresh empty record and span tracker. Each
// step reads the normalised text, writes its fields into the record, marks matched spans in the
// tracker under a label, and can add notes. The tests check record fields, labels in order, notes
// and the residual. scope_of runs only the scope step and returns the whole StepRun, so rule,
// tracker and notes can all be read.
StepRun scope_of(const std::string& text) {
  StepRun r(text);
  _scope_parse(r.text, r.tracker, r.rule, r.notes);
  return r;
}

TEST(LegacyScope, TodayAndAllMatches) {
  const auto today = scope_of("今天所有球赛");
  EXPECT_EQ(today.rule["scope"]["session_day"], true);
  EXPECT_EQ(today.rule["scope"]["all"], true);
  EXPECT_EQ(today.rule["scope"]["timezone"], "America/New_York");
  EXPECT_EQ(today.rule["scope"]["cutoff_hour"], 12);
  // The today span covers the whole text while the all-matches span covers its tail, so
  // overlapping spans are each listed.
  EXPECT_EQ(today.tracker.labels(), (Labels{{"今天", "今天所有球赛"}, {"全部比赛", "所有球赛"}}));

  // The time-zone prefix and the trailing match word are both taken into one today span, and no
  // all-matches item is produced.
  EXPECT_EQ(scope_of("纽约时间今日的比赛").tracker.labels(), (Labels{{"今天", "纽约时间今日的比赛"}}));
  const auto all = scope_of("全部比赛");
  EXPECT_EQ(all.rule["scope"]["all"], true);
  EXPECT_EQ(all.rule["scope"]["session_day"], false);

  const auto tonight = scope_of("今晚");
  EXPECT_EQ(tonight.notes, (Notes{"“今晚”尚未定义起止时间；请改写成“今天”或明确时间范围。"}));
  EXPECT_EQ(tonight.tracker.labels(), (Labels{{"范围", "今晚"}}));
  // The tonight word only adds a note and a range label; the scope stays at its empty defaults,
  // and the driver turns this into an error.
  EXPECT_EQ(tonight.rule["scope"], _empty_rule("")["scope"]);
}

// (sentence, league input, lid, names, league label text).
TEST(LegacyScope, Leagues) {
  // Alias hits fill the lid and names from the table. Labelled values run to ";", "," or the end
  // of text, and spaces do not stop them. Unknown leagues get an empty lid, with the input as the
  // only name.
  const struct {
    const char* text;
    const char* input;
    const char* lid;
    Json names;
    const char* marked;
  } cases[] = {
      {"英超联赛 今天", "英超", "100021", {"英格兰超级联赛", "英格兰超级足球联赛", "英超"}, "英超"},
      {"联赛: 英超;滚球", "英超", "100021", {"英格兰超级联赛", "英格兰超级足球联赛", "英超"}, "联赛: 英超"},
      {"联赛=西班牙甲级联赛,滚球", "西班牙甲级联赛", "", {"西班牙甲级联赛"}, "联赛=西班牙甲级联赛"},
      {"联赛=英超、德甲 滚球", "英超、德甲 滚球", "", {"英超、德甲 滚球"}, "联赛=英超、德甲 滚球"},  // runs to the end
      {"土耳其甲组联赛", "土耳其甲组联赛", "", {"土耳其甲组联赛"}, "土耳其甲组联赛"},
  };
  for (const auto& c : cases) {
    const auto r = scope_of(c.text);
    EXPECT_EQ(r.rule["scope"]["league"], (Json{{"input", c.input}, {"lid", c.lid}, {"qiv_names", c.names}})) << c.text;
    ASSERT_FALSE(r.tracker.labels().empty()) << c.text;
    EXPECT_EQ(r.tracker.labels().back(), (SpanTracker::Label{"联赛", c.marked})) << c.text;
  }
  // A labelled value of blanks only: the label is marked, no league, no alias search.
  const auto blank = scope_of("联赛= ;英超");
  EXPECT_EQ(blank.rule["scope"]["league"]["input"], "");
  EXPECT_EQ(blank.tracker.labels(), (Labels{{"联赛", "联赛= "}}));
}

TEST(LegacyScope, TeamsAndTheirRole) {
  // The full alias is matched and gives both names. The home word sets the role, under its own
  // position label.
  const auto bayern = scope_of("拜仁慕尼黑主场");
  EXPECT_EQ(bayern.rule["scope"]["team"],
            (Json{{"input", "拜仁慕尼黑"}, {"role", "home"}, {"qiv_names", {"拜仁慕尼黑", "拜仁"}}}));
  EXPECT_EQ(bayern.tracker.labels(), (Labels{{"球队", "拜仁慕尼黑"}, {"球队位置", "主场"}}));
  EXPECT_EQ(scope_of("客场 曼城").rule["scope"]["team"]["role"], "away");
  // The any-side word keeps the default role either.
  EXPECT_EQ(scope_of("曼城 任意主客").rule["scope"]["team"]["role"], "either");
  // The labelled team stops at ";" and, being unknown, gets itself as its only name; the away word
  // after it still sets the role.
  const auto labelled = scope_of("球队：某某队;客场");
  EXPECT_EQ(labelled.rule["scope"]["team"],
            (Json{{"input", "某某队"}, {"role", "away"}, {"qiv_names", {"某某队"}}}));
  // Without a team the position word stays unmarked.
  const auto no_team = scope_of("英超 主场");
  EXPECT_EQ(no_team.rule["scope"]["team"]["input"], "");
  EXPECT_EQ(no_team.tracker.residual(), "主场");
}

// (sentence, phase, note or "").
TEST(LegacyPhase, WordsAndInference) {
  // Explicit words set the phase. Minute, score or dynamic-direction cues infer live with a note,
  // and the handicap-line-plus-giver pattern infers prematch with a note, but only on one line.
  // Text with no cue leaves the phase empty.
  const struct {
    const char* text;
    const char* phase;
    const char* note;
  } cases[] = {
      {"滚球", "live", ""},
      {"赛前", "prematch", ""},
      {"开赛前10分钟", "prematch", ""},
      {"滚球 赛前让球方", "cross_phase", ""},
      {"65分钟以后", "live", "因规则包含比赛分钟/比分状态，自动识别为滚球。"},
      {"方向=落后队", "live", "因规则包含比赛分钟/比分状态，自动识别为滚球。"},
      {"总进球>=2", "live", "因规则包含比赛分钟/比分状态，自动识别为滚球。"},
      {"让球盘口>=1 下让球方", "prematch", "按当前约定：未写“滚球”的“让球盘口…下让球方”识别为赛前。"},
      {"让球盘口>=1\n下让球方", "", ""},  // not on one line
      {"方向=主队", "", ""},
  };
  for (const auto& c : cases) {
    StepRun r(c.text);
    _phase_parse(r.text, r.tracker, r.rule, r.notes);
    EXPECT_EQ(r.rule["phase"], c.phase) << c.text;
    EXPECT_EQ(r.notes, std::string(c.note).empty() ? Notes{} : Notes{c.note}) << c.text;
  }
  StepRun pre("开赛前10分钟 赛前");
  _phase_parse(pre.text, pre.tracker, pre.rule, pre.notes);
  // Both phase words get their own label, in text order, even when they agree.
  EXPECT_EQ(pre.tracker.labels(), (Labels{{"阶段", "开赛前"}, {"阶段", "赛前"}}));
}

// (sentence, market, bet target, direction label text or "").
TEST(LegacyDirection, Forms) {
  // Labelled forms and buy or bet verbs followed by a direction word set the market and target.
  // The first match wins, as the last case shows with C kept over a later home bet. The
  // selected-team word counts only in the labelled form.
  const struct {
    const char* text;
    const char* market;
    const char* target;
    const char* marked;
  } cases[] = {
      {"方向=主队", "handicap", "H", "方向=主队"},
      {"下注方向 : 领先球队", "handicap", "leading_team", "下注方向 : 领先球队"},
      {"方向=指定球队", "handicap", "selected_team", "方向=指定球队"},
      {"方向=大", "total", "O", "方向=大"},
      {"买入小球", "total", "U", "买入小球"},
      {"下注 受让方", "handicap", "handicap_receiver", "下注 受让方"},
      {"65分钟以下小球", "total", "U", "下小球"},  // 下 inside 以下
      {"买主", "", "", ""},                        // 主 alone is no direction word
      {"买指定球队", "", "", ""},                  // only in the labelled form
      {"方向＝客队", "", "", ""},                  // a full-width equals sign is no "="
      {"方向=客队 买主队", "handicap", "C", "方向=客队"},
  };
  for (const auto& c : cases) {
    StepRun r(c.text);
    _direction_parse(r.text, r.tracker, r.rule);
    EXPECT_EQ(r.rule["market"], c.market) << c.text;
    EXPECT_EQ(r.rule["bet_target"], c.target) << c.text;
    const Labels expected = std::string(c.marked).empty() ? Labels{} : Labels{{"方向", c.marked}};
    EXPECT_EQ(r.tracker.labels(), expected) << c.text;
  }
}

TEST(LegacyDirection, SelectedTeam) {
  // The scope step runs first, then the team input is set by hand. A verb followed by a team name
  // then gives selected_team.
  StepRun r("拜仁 买入拜仁慕尼黑");
  _scope_parse(r.text, r.tracker, r.rule, r.notes);
  r.rule["scope"]["team"]["input"] = "拜仁";
  _direction_parse(r.text, r.tracker, r.rule);
  EXPECT_EQ(r.rule["bet_target"], "selected_team");
  EXPECT_EQ(r.tracker.labels().back(), (SpanTracker::Label{"方向", "买入拜仁慕尼黑"}));  // longest name first
  // A bet target already set keeps the team step away.
  StepRun set("方向=客队 买拜仁");
  set.rule["scope"]["team"]["input"] = "拜仁";
  _direction_parse(set.text, set.tracker, set.rule);
  EXPECT_EQ(set.rule["bet_target"], "C");
}

TEST(LegacyStake, Amounts) {
  // Real amounts equal to whole numbers are stored as integers (50.0 becomes 50), and full-width
  // digits are read. Zero passes this step and is rejected later by the driver. Two amounts leave
  // the stake null and mark both as step amounts, and a negative amount is not matched.
  const struct {
    const char* text;
    Json stake;
    Labels labels;
  } cases[] = {
      {"金额=50", 50, {{"金额", "金额=50"}}},
      {"下注金额: 50.0", 50, {{"金额", "下注金额: 50.0"}}},
      {"金额 12.5", 12.5, {{"金额", "金额 12.5"}}},
      {"金额=０", 0, {{"金额", "金额=０"}}},
      {"金额=６５", 65, {{"金额", "金额=６５"}}},
      {"金额=50 金额=100", nullptr, {{"步骤金额", "金额=50"}, {"步骤金额", "金额=100"}}},
      {"金额=-5", nullptr, {}},
  };
  for (const auto& c : cases) {
    StepRun r(c.text);
    _stake_parse(r.text, r.tracker, r.rule);
    EXPECT_EQ(r.rule["stake"], c.stake) << c.text;
    // The integer type is checked on its own, so a stake stored as the real 50.0 fails even if the
    // values match.
    EXPECT_EQ(r.rule["stake"].is_number_integer(), c.stake.is_number_integer()) << c.text;
    EXPECT_EQ(r.tracker.labels(), c.labels) << c.text;
  }
}

}  // namespace
}  // namespace qiv_rule_parser_v3_3
