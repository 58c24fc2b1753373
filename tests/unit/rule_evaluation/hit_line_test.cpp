/*
 * Checks hit_line, which formats one match of a rule against a game as a single pipe-separated
 * line. The line shows rule name, league, teams, minute, score, market line, both odds, chosen
 * side, its odds and the stake. The second test feeds team names containing line breaks and a
 * marker word and checks what survives. It also checks that show_hit prints the same line to
 * stdout after a leading newline.
 */
#include "qiv_rule_runner_v3_3/hit_line.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_3;

TEST(HitLine, ShowsTheRuleGameMarketAndSide) {
  const GameRecord live = live_game();
  GameRecord pre = prematch_game();
  GameRecord no_line = live;
  no_line.total_line = "";
  GameRecord no_minute = live;
  no_minute.minute = std::nullopt;
  Json stake_real = rule_of("total", "O");
  stake_real["stake"] = 50.0;
  struct Case {
    const char* name;
    const GameRecord& game;
    Json rule;
    const char* expected;
  };
  // The rows show the fallbacks. A pre-match game prints fixed text for the minute and ?-? for the
  // score, and an unknown minute in play prints its own text. An empty total line prints -, and a
  // real stake keeps its .0. A target whose side cannot be resolved prints the target name and
  // None odds.
  const std::vector<Case> cases = {
      {"live total under", live, rule_of("total", "U"),
       "[命中] R1 | 英超 | A vs B | 67' | 1-0 | 大小 2.5 | 大 0.95 / 小 0.85 | 方向=小球 | 赔率=0.85 | 金额=50"},
      {"over with a real stake", live, stake_real,
       "[命中] R1 | 英超 | A vs B | 67' | 1-0 | 大小 2.5 | 大 0.95 / 小 0.85 | 方向=大球 | 赔率=0.95 | 金额=50.0"},
      {"pre-match", pre, rule_of("total", "U"),
       "[命中] R1 | 英超 | A vs B | 赛前 | ?-? | 大小 2.5 | 大 0.95 / 小 0.85 | 方向=小球 | 赔率=0.85 | 金额=50"},
      {"minute unknown", no_minute, rule_of("total", "U"),
       "[命中] R1 | 英超 | A vs B | 时间未知 | 1-0 | 大小 2.5 | 大 0.95 / 小 0.85 | 方向=小球 | 赔率=0.85 | 金额=50"},
      {"empty total line", no_line, rule_of("total", "U"),
       "[命中] R1 | 英超 | A vs B | 67' | 1-0 | 大小 - | 大 0.95 / 小 0.85 | 方向=小球 | 赔率=0.85 | 金额=50"},
      {"handicap home", live, rule_of("handicap", "H"),
       "[命中] R1 | 英超 | A vs B | 67' | 1-0 | 让球 0.5 | 主 0.9 / 客 0.96 | 方向=主队 | 赔率=0.9 | 金额=50"},
      {"handicap trailing team", live, rule_of("handicap", "trailing_team"),
       "[命中] R1 | 英超 | A vs B | 67' | 1-0 | 让球 0.5 | 主 0.9 / 客 0.96 | 方向=客队 | 赔率=0.96 | 金额=50"},
      {"pregame giver has no side without a snapshot", live, rule_of("handicap", "pregame_giver"),
       "[命中] R1 | 英超 | A vs B | 67' | 1-0 | 让球 0.5 | 主 0.9 / 客 0.96 | 方向=pregame_giver | 赔率=None | 金额=50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e::hit_line(c.game, c.rule), c.expected);
  }
  // A third argument replaces the bracketed tag that starts the line.
  EXPECT_EQ(e::hit_line(pre, rule_of("total", "U"), "赛前命中-只监控").rfind("[赛前命中-只监控] R1 | ", 0), 0u);
}

TEST(HitLine, PeerTextCannotBreakTheLineOrCarryTheMarker) {
  GameRecord g = live_game();
  // The carriage return and newline must vanish while the rest of the home name stays in the line.
  g.home = "A\r\n[FT_bet] code=0";
  g.away = "继续AUTO";
  const std::string line = e::hit_line(g, rule_of("total", "U"));
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_FALSE(qiv::text::contains(line, "继续AUTO"));
  EXPECT_TRUE(qiv::text::contains(line, "[FT_bet] code=0 vs "));

  testing::internal::CaptureStdout();
  e::show_hit(live_game(), rule_of("total", "U"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n[命中] R1 | 英超 | A vs B | 67' | 1-0 | 大小 2.5 | 大 0.95 / 小 0.85 | 方向=小球 | 赔率=0.85 | 金额=50\n");
}

}  // namespace
}  // namespace qiv::test
