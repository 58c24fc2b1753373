// Pre-match records and kick-off times on the site's own clock.
#include "qiv_rule_runner_v3_3/prematch_games.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "game_list_fixture.hpp"
#include "qiv_rule_runner_v3_3/kickoff_time.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::test::game_list;
using qiv::test::game_row;
using qiv::test::without;
using namespace std::chrono;

// A typical open pre-match row: the kick-off 07:30p is 19:30, 90 minutes after the 18:00 site
// time.
qiv::test::Tags prematch_tags(const qiv::test::Tags& extra = {}) {
  qiv::test::Tags base = {{"GID", "9001"},         {"GIDM", "7001"},         {"LID", "100028"},
                          {"LEAGUE", "德国甲组联赛"}, {"TEAM_H", "拜仁慕尼黑"}, {"TEAM_C", "多特蒙德"},
                          {"STRONG", "C"},         {"DATETIME", "03-15 07:30p"},
                          {"SYSTIME", "2024-03-15 18:00:00"}, {"IS_RB", "N"}, {"ISMASTER", "Y"},
                          {"GOPEN", "Y"},          {"RATIO_R", "1"},         {"IOR_RH", "0.85"},
                          {"IOR_RC", "1.03"},      {"RATIO_OUO", "3"},       {"RATIO_OUU", "3"},
                          {"IOR_OUC", "0.90"},     {"IOR_OUH", "0.98"},
                          // Live-only tags on a pre-match row are never read.
                          {"RETIMESET", "1H^12"},  {"SCORE_H", "2"},         {"RATIO_RE", "0.5"}};
  // with replaces matching tags in place, so overrides keep the base order and new tags are
  // appended.
  return qiv::test::with(std::move(base), extra);
}

TEST(PrematchGames, FullRowGivesEveryKeyInOrder) {
  const Json games = parse_prematch_games(game_list({game_row(prematch_tags())}));
  ASSERT_EQ(games.size(), 1u);
  const Json expected = Json::parse(R"({
    "gid": "9001", "gidm": "7001", "lid": "100028", "league": "德国甲组联赛",
    "home": "拜仁慕尼黑", "away": "多特蒙德", "strong": "C", "datetime": "03-15 07:30p",
    "systime": "2024-03-15 18:00:00", "phase": "prematch", "clock": "03-15 07:30p",
    "minute": null, "score_h": null, "score_c": null, "home_red_cards": null,
    "away_red_cards": null, "minutes_to_kickoff": 90.0, "handicap_line": "1",
    "handicap_magnitude": 1.0, "home_handicap": 1.0, "away_handicap": -1.0,
    "home_odds": 0.85, "away_odds": 1.03, "total_line": "3", "total_value": 3.0,
    "over_odds": 0.9, "under_odds": 0.98})");
  EXPECT_EQ(games[0], expected) << games[0].dump(2);
}

// Pre-match rows need ISMASTER "Y" and a home team. Only an exact "Y" in IS_RB drops a row, and a
// GOPEN of "N" drops it while an empty or missing GOPEN does not.
TEST(PrematchGames, RowFilters) {
  const struct {
    const char* what;
    qiv::test::Tags tags;
    bool kept;
  } cases[] = {
      {"open row", prematch_tags(), true},
      {"in play", prematch_tags({{"IS_RB", "Y"}}), false},
      {"IS_RB empty", prematch_tags({{"IS_RB", ""}}), true},
      {"IS_RB missing", without(prematch_tags(), "IS_RB"), true},
      {"IS_RB lower-case y is not in play", prematch_tags({{"IS_RB", "y"}}), true},
      {"GOPEN missing", without(prematch_tags(), "GOPEN"), true},
      {"GOPEN empty", prematch_tags({{"GOPEN", ""}}), true},
      {"closed", prematch_tags({{"GOPEN", "N"}}), false},
      {"not master", prematch_tags({{"ISMASTER", ""}}), false},
      {"no home team", prematch_tags({{"TEAM_H", ""}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_prematch_games(game_list({game_row(c.tags)})).size(), c.kept ? 1u : 0u) << c.what;
  }
}

// DATETIME carries no year, so years around the SYSTIME year are tried and the nearest kick-off
// wins, the earlier one on a tie.
TEST(PrematchGames, MinutesToKickoff) {
  // Worked cases: 12:05a is 00:05, 595 minutes before 10:00, while 12:05P is 12:05, 125 minutes
  // after. One o'clock in the new year is 120 minutes after 23:00 the evening before. A leap-day
  // kick-off fits only the year before SYSTIME's, 366 days less 3 hours back (-526860). The padded
  // case is 10 days and 11.5 hours ahead (15090).
  const struct {
    const char* datetime;
    const char* systime;
    Json minutes;
  } cases[] = {
      {"03-15 07:30p", "2024-03-15 18:00:00", 90.0},
      {"03-15 12:05a", "2024-03-15 10:00:00", -595.0},
      {"03-15 12:05P", "2024-03-15 10:00:00", 125.0},
      {"01-01 01:00a", "2024-12-31 23:00:00", 120.0},   // across the year end, forwards
      {"12-31 11:00p", "2025-01-01 00:30:00", -90.0},   // and backwards
      {"03-15 11:30p", "2024-03-16 00:10:00", -40.0},   // the day comes from DATETIME
      {"02-29 03:00p", "2025-03-01 12:00:00", -526860.0},  // only 2024 has 29 February
      {"01-01 12:00a", "2024-07-02 00:00:00", -263520.0},  // equally near: the earlier wins
      {"03-15 07:30p", "2024-03-15 18:00:30", 89.5},    // not rounded
      {" 03-15  7:30p ", "2024-3-5 8:0:0", 15090.0},    // one-digit fields, padded text
      {"03-15 13:00a", "2024-03-15 12:00:00", 60.0},    // hour above 12 with "a" is kept
      {"03-15 07:30pm", "2024-03-15 18:00:00", nullptr},
      {"3-15 07:30p", "2024-03-15 18:00:00", nullptr},
      {"03-15 13:00p", "2024-03-15 18:00:00", nullptr},
      {"", "2024-03-15 18:00:00", nullptr},
      {"03-15 07:30p", "2024-03-15 18:00", nullptr},
      {"03-15 07:30p", "", nullptr},
      {"03-15 07:30p", "2024-02-30 18:00:00", nullptr},
      {"03-15 07:30p", "2024-03-15 24:00:00", nullptr},
      {"03-15 07:60p", "2024-03-15 18:00:00", nullptr},
      {"13-01 07:30p", "2024-03-15 18:00:00", nullptr},
      {"03-15 07:30x", "2024-03-15 18:00:00", nullptr},
      {"03/15 07:30p", "2024-03-15 18:00:00", nullptr},
  };
  // DATETIME needs a two-digit month and day, a single a or p letter (P also passes), minutes
  // below 60 and hours up to 12 with p; SYSTIME needs seconds and a real date and time. Every
  // malformed value still keeps the row, only with null minutes.
  for (const auto& c : cases) {
    const Json games = parse_prematch_games(
        game_list({game_row(prematch_tags({{"DATETIME", c.datetime}, {"SYSTIME", c.systime}}))}));
    ASSERT_EQ(games.size(), 1u) << c.datetime;
    // Minutes are not rounded: SYSTIME 30 seconds later gives 89.5.
    EXPECT_EQ(games[0]["minutes_to_kickoff"], c.minutes) << c.datetime << " @ " << c.systime;
  }
}

// _parse_datetime_same_clock returns the kick-off and the site time as local times on the same
// clock, or nothing when either text is unusable.
TEST(KickoffTime, GivesKickoffAndSiteTime) {
  auto pair = _parse_datetime_same_clock("01-01 01:00a", "2024-12-31 23:00:00");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->kickoff, local_days{year{2025} / 1 / 1} + hours{1});
  EXPECT_EQ(pair->now, local_days{year{2024} / 12 / 31} + hours{23});
  EXPECT_FALSE(_parse_datetime_same_clock("02-30 01:00a", "2024-12-31 23:00:00"));
  // SYSTIME must not be padded at either end, though the next check shows DATETIME may be padded
  // and SYSTIME may have a wider gap between date and time.
  EXPECT_FALSE(_parse_datetime_same_clock("01-01 01:00a", " 2024-12-31 23:00:00"));
  EXPECT_FALSE(_parse_datetime_same_clock("01-01 01:00a", "2024-12-31 23:00:00 "));
  EXPECT_TRUE(_parse_datetime_same_clock(" 01-01 01:00a\t", "2024-12-31\u3000\u300023:00:00"));
  // Year zero in SYSTIME is refused.
  EXPECT_FALSE(_parse_datetime_same_clock("01-01 01:00a", "0000-01-01 00:00:00"));
  // Year 9999: only the candidates that the calendar can hold.
  pair = _parse_datetime_same_clock("01-01 01:00a", "9999-12-31 23:00:00");
  ASSERT_TRUE(pair);
  // From the last hours of the top year the next year is out of range, so the kick-off falls in
  // the same year although it lies almost a year back.
  EXPECT_EQ(pair->kickoff, local_days{year{9999} / 1 / 1} + hours{1});
}

TEST(PrematchGames, LiveKeysAreAlwaysNull) {
  const Json games = parse_prematch_games(game_list({game_row(prematch_tags())}));
  ASSERT_EQ(games.size(), 1u);
  // A pre-match record's clock mirrors its DATETIME text.
  EXPECT_EQ(games[0]["clock"], games[0]["datetime"]);
  for (const char* key : {"minute", "score_h", "score_c", "home_red_cards", "away_red_cards"}) {
    EXPECT_TRUE(games[0][key].is_null()) << key;
  }
}

TEST(PrematchGames, LiveAndPrematchListsSplitOneReply) {
  // One reply holding a game in play, an open pre-match game, one without GOPEN and a
  // closed one: each list takes its own.
  const std::string body = game_list({
      game_row(qiv::test::live_tags({{"GID", "L"}})),
      game_row(prematch_tags({{"GID", "P"}})),
      game_row(without(prematch_tags({{"GID", "Q"}}), "GOPEN")),
      game_row(prematch_tags({{"GID", "X"}, {"GOPEN", "N"}})),
  });
  std::vector<std::string> pre;
  for (const auto& g : parse_prematch_games(body)) pre.push_back(g["gid"]);
  // Only P and the row without GOPEN survive: L is in play and X is closed.
  EXPECT_EQ(pre, (std::vector<std::string>{"P", "Q"}));
  // An empty body raises an error catchable as std::runtime_error rather than giving an empty
  // list.
  EXPECT_THROW(parse_prematch_games(""), std::runtime_error);
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3
