/*
 * Exercises direction and stake reading as they run after scope and market-word parsing. The cases
 * check which bet target and market a direction word sets, which text stays unrecognised, and how
 * picked matches from a match scope change team-name bets. The read helper replays the pipeline
 * order, so each case sees the scope and market results that direction and stake parsing depend
 * on. Stake cases also cover the combined direction-and-amount form, duplicate amounts and numbers
 * too large to parse.
 */
#include <gtest/gtest.h>

#include "qiv_rule_parser_v4/direction.hpp"
#include "qiv_rule_parser_v4/market_phase.hpp"
#include "qiv_rule_parser_v4/scope.hpp"
#include "qiv_rule_parser_v4/stake.hpp"

namespace qiv_rule_parser_v4 {
namespace {

using Labels = std::vector<SpanTracker::Label>;

// Scope, market words, direction and stake, as the pipeline runs them.
ParseContext read(const char* text, const Json* match_scope = nullptr) {
  ParseContext ctx = ParseContext::make(text, match_scope);
  // Keep this order: the direction cases depend on the scope team and on a market set by a market
  // clause, and the stake cases depend on the scope team and the direction found, so reordering
  // these calls changes the results below.
  _scope_parse(ctx);
  _market_marker_parse(ctx);
  _direction_parse(ctx);
  _stake_parse(ctx);
  return ctx;
}

TEST(Direction, AliasOrderIsLongestFirst) {
  // Alternatives are sorted longest first, 7 characters down to 1, so the alternation tries
  // 正在领先的球队 before 领先队 or 主 and never stops at a shorter prefix.
  EXPECT_EQ(direction_alias_re(),
            "正在领先的球队|正在落后的球队|领先的一方|落后的一方|赛前让球方|领先球队|落后球队|指定球队|领先队|"
            "领先方|落后队|落后方|让球方|让盘方|受让方|受让队|主队|客队|让方|大球|小球|主|客|大|小");
}

TEST(Direction, Words) {
  struct Case {
    const char* text;
    const char* target;
    const char* market;
    const char* direction_market;  // "" when absent
    std::string residual;
  };
  // Traced cases: in 买大小球 the first word 大 wins, giving O and leaving 小. A bare 领先 is no alias, so
  // nothing is set and the whole text stays. In 买主队;方向=客队 the labelled clause wins and the earlier
  // 买主队 stays as residual.
  const Case cases[] = {
      {"方向=小球", "U", "total", "total", ""},
      {"方向=买主队", "H", "handicap", "handicap", ""},
      {"下注方向:买大球", "O", "total", "total", ""},
      {"方向 小", "U", "total", "total", ""},
      {"买正在领先的球队", "leading_team", "handicap", "handicap", ""},
      {"买大小球", "O", "total", "total", "小"},  // 小球: 球 is a filler word
      {"买客场", "C", "handicap", "handicap", "场"},
      {"方向=领先", "", "", "", "方向=领先"},
      {"买让球那边", "handicap_giver", "handicap", "handicap", ""},
      {"买入受让那边", "handicap_receiver", "handicap", "handicap", ""},
      {"方向=让球那边", "", "", "", "方向=让那边"},
      {"方向=买入主队", "H", "handicap", "handicap", "方向="},
      {"方向=下注主队", "H", "handicap", "handicap", "方向="},
      {"买主队;方向=客队", "C", "handicap", "handicap", "买主队"},
      {"方向=赛前让球方", "pregame_giver", "handicap", "handicap", ""},
      {"方向=指定球队", "selected_team", "handicap", "handicap", ""},
  };
  for (const auto& c : cases) {
    const auto ctx = read(c.text);
    EXPECT_EQ(ctx.rule["bet_target"], c.target) << c.text;
    EXPECT_EQ(ctx.rule["market"], c.market) << c.text;
    EXPECT_EQ(ctx.rule.value("_direction_market", ""), c.direction_market) << c.text;
    EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
    EXPECT_TRUE(ctx.errors.empty()) << c.text;
  }
  // Only the direction and amount spans get labels, because 滚球 and the minute condition are
  // handled by passes this helper does not run.
  EXPECT_EQ(read("滚球;65分钟以上;方向=小球;金额=50").tracker.labels(),
            (Labels{{"方向", "方向=小球"}, {"金额", "金额=50"}}));
}

TEST(Direction, EarlierMarketStays) {
  // A market set by a 市场 clause is kept. The direction's own market goes to the temporary
  // _direction_market key, so the two can still be compared later.
  const auto ctx = read("市场=大小球;方向=主队");
  EXPECT_EQ(ctx.rule["market"], "total");
  EXPECT_EQ(ctx.rule["_direction_market"], "handicap");
  EXPECT_EQ(ctx.rule["bet_target"], "H");
}

TEST(Direction, TeamOfTheScopeWithoutPickedMatches) {
  // With no picked matches, an alias of the scope team (皇家马德里 for 皇马) reads as a selected-team bet
  // and is consumed, while the scope team's input stays as typed.
  const auto ctx = read("球队:皇马;买皇家马德里");
  EXPECT_EQ(ctx.rule["bet_target"], "selected_team");
  EXPECT_EQ(ctx.rule["market"], "handicap");
  EXPECT_EQ(ctx.rule["scope"]["team"]["input"], "皇马");  // not rewritten
  EXPECT_EQ(ctx.tracker.residual(), "");
}

TEST(Direction, PickedMatches) {
  // real carries the full name 皇家马德里 as its home team. ab uses one-letter names, so a bet such as
  // 买A can only be resolved through the picked matches.
  const Json real = Json::parse(R"({"mode":"match","items":[{"home_name":"皇家马德里","away_name":"X"}]})");
  const Json ab = Json::parse(R"({"mode":"match","items":[{"home_name":"A","away_name":"B"}]})");
  const std::string not_sure_team = "无法在当前已选比赛中精确确认指定球队，请确认球队名称。";
  const std::string not_unique = "投注球队不唯一，请只指定当前已选比赛中的一个标准球队名称。";
  const std::string not_sure_bet = "无法在当前已选比赛中精确确认投注球队，请确认球队名称。";
  struct Case {
    const char* text;
    const Json* scope;
    const char* target;
    std::string team;  // scope team input afterwards
    std::vector<std::string> errors;
  };
  // When a picked-match lookup fails, the message goes to ctx.errors and the target stays empty.
  // Some texts with no team, such as 下半场 and 下注金额=50, still report the unconfirmed-bet message,
  // while 滚球 reports nothing.
  const Case cases[] = {
      // 指定球队: only the comparison key of the scope's team counts, aliases do not.
      {"球队:皇马;方向=指定球队", &real, "selected_team", "皇马", {not_sure_team}},
      {"球队:皇家马德里;主场;方向=指定球队", &real, "selected_team", "皇家马德里", {}},
      {"方向=指定球队", &real, "selected_team", "", {not_sure_team}},
      // A team of the picked matches named as the bet.
      {"买A 金额=50", &ab, "selected_team", "A", {}},
      {"方向:B", &ab, "selected_team", "B", {}},
      {"买A,买B", &ab, "", "", {not_unique}},
      {"买A。", &ab, "", "", {not_sure_bet}},
      {"下半场", &ab, "", "", {not_sure_bet}},
      {"下注金额=50", &ab, "", "", {not_sure_bet}},
      {"滚球", &ab, "", "", {}},
  };
  for (const auto& c : cases) {
    const auto ctx = read(c.text, c.scope);
    EXPECT_EQ(ctx.rule["bet_target"], c.target) << c.text;
    EXPECT_EQ(ctx.rule["scope"]["team"]["input"], c.team) << c.text;
    EXPECT_EQ(ctx.errors, c.errors) << c.text;
  }
  const auto bound = read("球队:皇家马德里;主场;方向=指定球队", &real);
  // Binding to a picked match sets the role to either and leaves qiv_names empty.
  EXPECT_EQ(qiv::json::dump(bound.rule["scope"]["team"], -1),
            R"({"input":"皇家马德里","role":"either","qiv_names":[]})");
  const auto named = read("买A 金额=50", &ab);
  // A team named from the picked matches sets both market keys to handicap, and the trailing 金额=50
  // is still read as the stake.
  EXPECT_EQ(named.rule["market"], "handicap");
  EXPECT_EQ(named.rule["_direction_market"], "handicap");
  EXPECT_EQ(named.rule["stake"], 50);
  EXPECT_EQ(named.tracker.residual(), "");
}

TEST(Direction, ShorterTeamNameDoesNotMatchInsideALongerOne) {
  const Json picked = Json::parse(R"({"mode":"match","items":[{"home_name":"拜仁","away_name":"多特"}]})");
  // 拜仁 is a picked team, but the bet names 拜仁慕尼黑; the whole name must match, so no target is set
  // and the error is raised.
  const auto ctx = read("买拜仁慕尼黑", &picked);
  EXPECT_EQ(ctx.rule["bet_target"], "");
  EXPECT_EQ(ctx.errors, std::vector<std::string>{"无法在当前已选比赛中精确确认投注球队，请确认球队名称。"});
}

TEST(Stake, Table) {
  struct Case {
    const char* text;
    Json stake;
    Labels labels;  // stake labels only (direction labels filtered out)
  };
  // A labelled 金额 amount wins over a number after a direction. Leading zeros and a .0 fraction
  // still give the integer 50. A unit such as 元 or a Chinese numeral leaves the stake null, and
  // two labelled amounts leave it null and are labelled 步骤金额 instead.
  const Case cases[] = {
      {"方向=小球;金额=50", 50, {{"金额", "金额=50"}}},
      {"下注金额：50.5", 50.5, {{"金额", "下注金额:50.5"}}},
      {"金额50", 50, {{"金额", "金额50"}}},
      {"金额=050", 50, {{"金额", "金额=050"}}},
      {"金额=50.0", 50, {{"金额", "金额=50.0"}}},
      {"金额=0", 0, {{"金额", "金额=0"}}},
      {"买小球50", 50, {{"方向及金额", "买小球50"}}},
      {"买入让球那边，30", 30, {{"方向及金额", "买入让球那边,30"}}},
      {"买小球50 金额=20", 20, {{"金额", "金额=20"}}},
      {"买小球50元", nullptr, {}},
      {"金额=五十", nullptr, {}},
      {"金额=50;金额=80", nullptr, {{"步骤金额", "金额=50"}, {"步骤金额", "金额=80"}}},
  };
  for (const auto& c : cases) {
    const auto ctx = read(c.text);
    EXPECT_EQ(ctx.rule["stake"], c.stake) << c.text;
    // Integer-ness is checked on its own because JSON 50 and 50.0 compare equal.
    EXPECT_EQ(ctx.rule["stake"].is_number_integer(), c.stake.is_number_integer()) << c.text;
    Labels stake_labels;
    for (const auto& l : ctx.tracker.labels()) {
      if (l.first != "方向") stake_labels.push_back(l);
    }
    EXPECT_EQ(stake_labels, c.labels) << c.text;
  }
  // The labelled amount wins; the direction form's number stays unrecognised.
  EXPECT_EQ(read("买小球50 金额=20").tracker.residual(), "50");
  EXPECT_EQ(read("金额=五十").tracker.residual(), "金额=五十");
}

TEST(Stake, TeamNameOfASelectedTeamDirection) {
  // A name-then-amount form is read as a stake only when the name is the scope team or a team key
  // in the text and the direction permits a team bet. No scope team, or an explicit 方向=主队, leaves
  // the stake null.
  EXPECT_EQ(read("方向=指定球队;买多特蒙德 100").rule["stake"], nullptr);  // no team in the scope
  EXPECT_EQ(read("球队:多特蒙德;方向=指定球队;买多特蒙德 100").rule["stake"], 100);
  EXPECT_EQ(read("球队:多特蒙德;买多特蒙德 100").rule["stake"], 100);
  EXPECT_EQ(read("球队:多特蒙德;方向=主队;买多特蒙德 100").rule["stake"], nullptr);
  EXPECT_EQ(read("皇家马德里;方向=指定球队;买皇家马德里 100").rule["stake"], 100);  // a team key in free text
}

TEST(Stake, AnAmountTooLargeForANumberIsNotRead) {
  // Four hundred nines overflow a double, so the amount is not taken and the whole label stays in
  // the residual instead of being stored as infinity.
  const std::string text = "方向=小球;金额=" + std::string(400, '9');
  const auto ctx = read(text.c_str());
  EXPECT_EQ(ctx.rule["stake"], nullptr);
  EXPECT_EQ(ctx.tracker.residual(), "金额=" + std::string(400, '9'));
}

}  // namespace
}  // namespace qiv_rule_parser_v4
