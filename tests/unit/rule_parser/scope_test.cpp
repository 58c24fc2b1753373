/*
 * Tests the scope step, which reads the time, league and team part of a sentence into
 * rule["scope"] and marks the spans it used in the context's tracker. Each case builds a
 * ParseContext from one sentence, optionally with a picked-match scope, and runs only this step.
 * It then checks the scope fields, the labels recorded in order, and the residual text left
 * unmarked. Because no other step runs, any non-scope words in a sentence stay in the residual.
 */
#include "qiv_rule_parser_v4/scope.hpp"

#include <gtest/gtest.h>

namespace qiv_rule_parser_v4 {
namespace {

using Labels = std::vector<SpanTracker::Label>;

// make builds the empty rule and the tracker over the sentence; only _scope_parse runs afterwards,
// so ctx holds just its effects.
ParseContext scoped(const char* sentence, const Json* match_scope = nullptr) {
  ParseContext ctx = ParseContext::make(sentence, match_scope);
  _scope_parse(ctx);
  return ctx;
}

std::vector<std::string> inputs(const Json& list) {
  std::vector<std::string> out;
  // Each list item is expected to hold its text under "input" as a string.
  for (const auto& item : list) out.push_back(item["input"].get<std::string>());
  return out;
}

TEST(ScopeParse, TodayAndAllForms) {
  struct Case {
    const char* text;
    bool all, session_day, unstarted;
    Labels labels;
  };
  // Row: sentence, expected all, session_day and unstarted flags, and labels in recorded order. 今晚
  // sets all but not session_day. The bare phrase 今天未开赛 sets today only, not unstarted. 范围:所有比赛
  // records the all-form twice, once with its prefix. 方向=主队 touches no scope field.
  const Case cases[] = {
      {"今天所有比赛", true, true, false, {{"今天", "今天所有比赛"}, {"全部比赛", "所有比赛"}}},
      {"美东时间今天没有开赛的比赛", true, true, true,
       {{"今天未开赛", "美东时间今天没有开赛的比赛"}, {"今天", "美东时间今天"}}},
      {"今天未开赛", true, true, false, {{"今天", "今天"}}},
      {"今日的足球比赛", true, true, false, {{"今天", "今日的足球比赛"}}},
      {"纽约时间今天全部球赛", true, true, false, {{"今天", "纽约时间今天全部球赛"}, {"全部比赛", "全部球赛"}}},
      {"今晚所有比赛", true, false, false, {{"范围", "今晚"}, {"全部比赛", "所有比赛"}}},
      {"范围:所有比赛", true, false, false, {{"全部比赛", "所有比赛"}, {"全部比赛", "范围:所有比赛"}}},
      {"方向=主队", false, false, false, {}},
  };
  for (const auto& c : cases) {
    const auto ctx = scoped(c.text);
    const Json& s = ctx.rule["scope"];
    EXPECT_EQ(s["all"], c.all) << c.text;
    EXPECT_EQ(s["session_day"], c.session_day) << c.text;
    EXPECT_EQ(s["unstarted_at_activation"], c.unstarted) << c.text;
    // Timezone and cutoff hour are fixed defaults whatever the sentence says.
    EXPECT_EQ(s["timezone"], "America/New_York");
    EXPECT_EQ(s["cutoff_hour"], 12);
    EXPECT_EQ(ctx.tracker.labels(), c.labels) << c.text;
  }
}

TEST(ScopeParse, TonightIsNotedAndMarkedOnly) {
  auto ctx = scoped("今晚所有比赛");
  // 今晚 yields a note, not an error, and its span is still marked, which leaves the residual empty.
  EXPECT_EQ(ctx.notes, std::vector<std::string>{"“今晚”尚未定义起止时间；请改写成“今天”或明确时间范围。"});
  EXPECT_EQ(ctx.tracker.residual(), "");
}

TEST(ScopeParse, OnlyTheLabelledAllFormMarksTheLabel) {
  EXPECT_EQ(scoped("范围:所有比赛").tracker.residual(), "");
  // The 范围 prefix is consumed only in the exact 范围:所有比赛 form; before 今天 it stays unrecognised.
  EXPECT_EQ(scoped("范围:今天所有比赛").tracker.residual(), "范围");
}

TEST(ScopeParse, Leagues) {
  struct Case {
    const char* text;
    std::vector<std::string> any;  // league_any inputs
    std::string league;            // league input
    std::string residual;
  };
  // One league goes to league and several go to league_any. A labelled single league clears the
  // five-league list. Duplicates are kept. Full Chinese or English names map to the short name. A
  // labelled clause ends at its semicolon.
  const Case cases[] = {
      {"五大联赛", {"英超", "意甲", "西甲", "德甲", "法甲"}, "", ""},
      {"五大联赛;联赛:中超", {}, "中超", ""},
      {"联赛:英超/西甲;方向=主队", {"英超", "西甲"}, "", "方向=主队"},
      {"联赛:英超和意甲与德甲、法甲|西甲,荷甲", {"英超", "意甲", "德甲", "法甲", "西甲", "荷甲"}, "", ""},
      {"联赛:英超,英超", {"英超", "英超"}, "", ""},
      {"联赛:英超;65分钟以上", {}, "英超", "联赛65分钟以上"},
      {"联赛:威尔士超级联赛", {}, "威尔士超级联赛", ""},
      {"西甲和英超的比赛", {"西甲", "英超"}, "", ""},
      {"英格兰超级联赛", {}, "英超", ""},
      {"efl championship", {}, "英冠", ""},
      {"联赛 = 英超 ;金额=5", {}, "英超", "金额=5"},
      {"联赛:英超;金额=5", {}, "英超", "金额=5"},
  };
  for (const auto& c : cases) {
    const auto ctx = scoped(c.text);
    const Json& s = ctx.rule["scope"];
    EXPECT_EQ(inputs(s["league_any"]), c.any) << c.text;
    EXPECT_EQ(s["league"]["input"], c.league) << c.text;
    EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
  }
}

TEST(ScopeParse, LeagueItemsCarryTheirSiteIds) {
  const auto five = scoped("五大联赛");
  // Items carry site ids from the league table; indexes 0 and 4 are the first and last of the five
  // leagues.
  EXPECT_EQ(five.rule["scope"]["league_any"][0]["lid"], "100021");
  EXPECT_EQ(five.rule["scope"]["league_any"][4]["lid"], "100032");
  EXPECT_EQ(five.rule["scope"]["league"]["input"], "");
  const auto cs = scoped("五大联赛;联赛:中超");
  EXPECT_EQ(cs.rule["scope"]["league"]["lid"], "100210");
  EXPECT_TRUE(cs.rule["scope"]["league_any"].empty());
  const auto unknown = scoped("联赛:威尔士超级联赛");
  // An unknown league keeps its input as its only name and gets an empty lid.
  EXPECT_EQ(qiv::json::dump(unknown.rule["scope"]["league"], -1),
            R"({"input":"威尔士超级联赛","lid":"","qiv_names":["威尔士超级联赛"]})");
  const auto free = scoped("西甲和英超的比赛");
  // Free-text leagues are labelled by the league name alone; the connecting 和 and 的比赛 are not part
  // of the label.
  EXPECT_EQ(free.tracker.labels(), (Labels{{"联赛", "西甲"}, {"联赛", "英超"}}));
  const auto full = scoped("英格兰超级联赛");
  EXPECT_EQ(full.tracker.labels(), (Labels{{"联赛", "英格兰超级联赛"}}));
}

TEST(ScopeParse, Teams) {
  struct Case {
    const char* text;
    std::string input, role;
    std::vector<std::string> names;
    std::string residual;
  };
  // The labelled team ends at ';', so "拜仁 主场" with a space is taken whole and expands to no other
  // names. Known short names list the full name first. Only the first free-text team is read (曼联
  // stays in the residual). A role word with no team is not read.
  const Case cases[] = {
      {"球队:拜仁;主场", "拜仁", "home", {"拜仁慕尼黑", "拜仁"}, ""},
      {"球队:拜仁 主场", "拜仁 主场", "home", {"拜仁 主场"}, ""},
      {"皇马客场", "皇马", "away", {"皇家马德里", "皇马"}, ""},
      {"曼城和曼联", "曼城", "either", {"曼彻斯特城", "曼城"}, "曼联"},
      {"切尔西任意主客", "切尔西", "either", {"切尔西"}, ""},
      {"主场", "", "either", {}, "主场"},
  };
  for (const auto& c : cases) {
    const auto ctx = scoped(c.text);
    const Json& team = ctx.rule["scope"]["team"];
    EXPECT_EQ(team["input"], c.input) << c.text;
    EXPECT_EQ(team["role"], c.role) << c.text;
    EXPECT_EQ(team["qiv_names"], Json(c.names)) << c.text;
    EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
  }
  const auto either = scoped("切尔西任意主客");
  EXPECT_EQ(either.tracker.labels(), (Labels{{"球队", "切尔西"}, {"球队位置", "任意主客"}}));
}

TEST(ScopeParse, PickedMatchesKeepFreeTextTeamsOutOfTheScope) {
  const Json picked = Json::parse(R"({"mode":"match","items":[{"home_name":"拜仁","away_name":"多特"}]})");
  // With mode exactly "match", free-text team names are not read into the scope.
  EXPECT_EQ(scoped("拜仁主场", &picked).rule["scope"]["team"]["input"], "");
  // A mode that is not exactly "match" selects no matches: free text counts again.
  const Json loose = Json::parse(R"({"mode":" Match ","items":[{"home_name":"拜仁","away_name":"多特"}]})");
  EXPECT_EQ(scoped("拜仁主场", &loose).rule["scope"]["team"]["input"], "拜仁");
  // A labelled team clause is always read.
  EXPECT_EQ(scoped("球队:拜仁", &picked).rule["scope"]["team"]["input"], "拜仁");
}

}  // namespace
}  // namespace qiv_rule_parser_v4
