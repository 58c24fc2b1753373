// Game lists that the site simulator serves, fetched by the site page in real Chromium
// and read into game records: the records are exactly the games that were served.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "support/site_page.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;
namespace feed = qiv_rule_runner_v3_3;

// One site page is shared by all tests here. SetUp runs learning on it only while the site session
// is still incomplete.
class GameListFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = &shared_site_page();
    if (!b::site_session().complete()) {
      // An ASSERT in SetUp ends the test before its body when learning does not complete.
      ASSERT_TRUE(page_->learn_until_complete());
    }
  }
  SimProcess& sim() { return page_->site->sim(); }
  // Serves `rows` (site tag -> text) and fetches the list through the page.
  std::string serve_and_fetch(const Json& rows, const std::string& showtype) {
    // The simulator's game rows are replaced through its control endpoint. The list is then
    // fetched by the page, with a fresh marker in the request body, and the raw response text is
    // returned.
    sim().control_post("/state", Json{{"games", rows}});
    return b::page_fetch(*page_->ws, &page_->pending, game_list_body(unique_marker(), showtype));
  }

 private:
  SitePage* page_ = nullptr;
};

// Rows in the layout the simulator keeps: only the tags given are written.
Json row(std::initializer_list<std::pair<const char*, const char*>> tags) {
  Json r = Json::object();
  for (const auto& [tag, value] : tags) r[tag] = value;
  return r;
}

// Only 501 and 502 pass the filter. In 501 the split line "0/0.5" averages to 0.25 and STRONG "C"
// gives the away side the start, so home is +0.25 and away is -0.25. "2.5/3" becomes 2.75, and the
// clock "1H^23" gives minute 23. In 502 "MTIME^HT" gives minute 45.
TEST_F(GameListFetch, LiveListGivesTheServedGames) {
  const Json rows = Json::array({
      row({{"GID", "501"}, {"GIDM", "91"}, {"LID", "100021"}, {"LEAGUE", "英格兰超级联赛"},
           {"TEAM_H", "A&B <U21>"}, {"TEAM_C", "\"客\" 队"}, {"STRONG", "C"}, {"DATETIME", "12-31 11:00p"},
           {"SYSTIME", "2025-01-01 00:30:00"}, {"IS_RB", "Y"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"},
           {"RETIMESET", "1H^23"}, {"SCORE_H", "0"}, {"SCORE_C", "1"}, {"REDCARD_H", "0"}, {"REDCARD_C", "0"},
           {"RATIO_RE", "0/0.5"}, {"IOR_REH", "0.92"}, {"IOR_REC", "0.96"}, {"RATIO_ROUO", ""},
           {"RATIO_ROUU", "2.5/3"}, {"IOR_ROUC", "0.88"}, {"IOR_ROUH", "1.00"}}),
      // Half time, no scores sent, a level line without a giving side.
      row({{"GID", "502"}, {"TEAM_H", "主"}, {"TEAM_C", "客"}, {"STRONG", ""}, {"IS_RB", "Y"}, {"ISMASTER", "Y"},
           {"GOPEN", "Y"}, {"RETIMESET", "MTIME^HT"}, {"SCORE_H", ""}, {"RATIO_RE", "0"}}),
      // Left out: closed, not the master row, not in play, no away team.
      row({{"GID", "503"}, {"TEAM_H", "x"}, {"TEAM_C", "y"}, {"IS_RB", "Y"}, {"ISMASTER", "Y"}, {"GOPEN", "N"}}),
      row({{"GID", "504"}, {"TEAM_H", "x"}, {"TEAM_C", "y"}, {"IS_RB", "Y"}, {"ISMASTER", "N"}, {"GOPEN", "Y"}}),
      row({{"GID", "505"}, {"TEAM_H", "x"}, {"TEAM_C", "y"}, {"IS_RB", "N"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"}}),
      row({{"GID", "506"}, {"TEAM_H", "x"}, {"TEAM_C", ""}, {"IS_RB", "Y"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"}}),
  });
  // The live total line "2.5/3" comes from RATIO_ROUU here, because RATIO_ROUO is empty.
  const Json games = feed::parse_live_games(serve_and_fetch(rows, "live"));
  const Json expected = Json::parse(R"([
    {"gid": "501", "gidm": "91", "lid": "100021", "league": "英格兰超级联赛", "home": "A&B <U21>",
     "away": "\"客\" 队", "strong": "C", "datetime": "12-31 11:00p", "systime": "2025-01-01 00:30:00",
     "phase": "live", "clock": "1H^23", "minute": 23, "score_h": 0, "score_c": 1, "home_red_cards": 0,
     "away_red_cards": 0, "handicap_line": "0/0.5", "handicap_magnitude": 0.25, "home_handicap": 0.25,
     "away_handicap": -0.25, "home_odds": 0.92, "away_odds": 0.96, "total_line": "2.5/3", "total_value": 2.75,
     "over_odds": 0.88, "under_odds": 1.0},
    {"gid": "502", "gidm": "", "lid": "", "league": "", "home": "主", "away": "客", "strong": "", "datetime": "",
     "systime": "", "phase": "live", "clock": "MTIME^HT", "minute": 45, "score_h": null, "score_c": null,
     "home_red_cards": null, "away_red_cards": null, "handicap_line": "0", "handicap_magnitude": 0.0,
     "home_handicap": 0.0, "away_handicap": 0.0, "home_odds": null, "away_odds": null, "total_line": "",
     "total_value": null, "over_odds": null, "under_odds": null}])");
  EXPECT_EQ(games, expected) << games.dump(1);
}

// In 601, "1/1.5" averages to 1.25 with STRONG "H", so home gives -1.25. Its kick-off on 01-01 at
// 01:00 against a clock of 2024-12-31 23:00 is 120 minutes ahead. 602's 12-31 11:00p against
// 2025-01-01 00:30 is 90 minutes past, so the kick-off year is taken on either side of the year
// end.
TEST_F(GameListFetch, PrematchListGivesKickoffsAcrossTheYearEnd) {
  // 601 has no GOPEN tag and is still kept; only 603, with GOPEN "N", is left out.
  const Json rows = Json::array({
      row({{"GID", "601"}, {"GIDM", "92"}, {"TEAM_H", "甲"}, {"TEAM_C", "乙"}, {"STRONG", "H"},
           {"DATETIME", "01-01 01:00a"}, {"SYSTIME", "2024-12-31 23:00:00"}, {"IS_RB", "N"}, {"ISMASTER", "Y"},
           {"RATIO_R", "1/1.5"}, {"IOR_RH", "0.85"}, {"IOR_RC", "1.03"}, {"RATIO_OUO", "3"}, {"IOR_OUC", "0.90"},
           {"IOR_OUH", "0.98"}, {"RETIMESET", "1H^5"}, {"SCORE_H", "2"}}),
      row({{"GID", "602"}, {"TEAM_H", "丙"}, {"TEAM_C", "丁"}, {"DATETIME", "12-31 11:00p"},
           {"SYSTIME", "2025-01-01 00:30:00"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"}}),
      row({{"GID", "603"}, {"TEAM_H", "x"}, {"TEAM_C", "y"}, {"ISMASTER", "Y"}, {"GOPEN", "N"}}),
  });
  const Json games = feed::parse_prematch_games(serve_and_fetch(rows, "today"));
  ASSERT_EQ(games.size(), 2u) << games.dump(1);
  EXPECT_EQ(games[0]["minutes_to_kickoff"], 120.0);
  EXPECT_EQ(games[0]["home_handicap"], -1.25);
  EXPECT_EQ(games[0]["away_handicap"], 1.25);
  EXPECT_EQ(games[0]["total_value"], 3.0);
  // 601's RETIMESET and SCORE_H are ignored in the prematch list: minute and score stay null and
  // the clock is the kick-off DATETIME.
  EXPECT_TRUE(games[0]["minute"].is_null());
  EXPECT_TRUE(games[0]["score_h"].is_null());
  EXPECT_EQ(games[0]["clock"], "01-01 01:00a");
  EXPECT_EQ(games[1]["gid"], "602");
  EXPECT_EQ(games[1]["minutes_to_kickoff"], -90.0);
}

// The generator's rows for 300 games, with the extra rows the real list mixes in.
Json generated_rows(int count, bool prematch) {
  std::string cmd = std::string(QIV_PYTHON) + " " QIV_SIM_DIR "/site_games.py --format json --seed 5 --count " +
                    std::to_string(count) + (prematch ? " --prematch" : "");
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 65536> buf{};
  for (size_t n; pipe && (n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0;) out.append(buf.data(), n);
  return Json::parse(out);
}

// Both lists are checked. Only rows with ISMASTER and GOPEN both "Y" are counted as served; there
// must be exactly 300, and the parser must return them in the same order, one record per row.
TEST_F(GameListFetch, ThreeHundredGeneratedGamesComeBackOneForOne) {
  for (bool prematch : {false, true}) {
    const Json rows = generated_rows(300, prematch);
    const Json body_games = prematch ? feed::parse_prematch_games(serve_and_fetch(rows, "today"))
                                     : feed::parse_live_games(serve_and_fetch(rows, "live"));
    std::vector<Json> served;
    for (const Json& r : rows) {
      if (r["ISMASTER"] == "Y" && r["GOPEN"] == "Y") served.push_back(r);
    }
    ASSERT_EQ(served.size(), 300u);
    ASSERT_EQ(body_games.size(), served.size()) << "prematch=" << prematch;
    for (size_t i = 0; i < served.size(); ++i) {
      const Json& g = body_games[i];
      const Json& r = served[i];
      SCOPED_TRACE("prematch=" + std::to_string(prematch) + " GID " + r["GID"].get<std::string>());
      EXPECT_EQ(g["gid"], r["GID"]);
      EXPECT_EQ(g["gidm"], r["GIDM"]);
      EXPECT_EQ(g["league"], r["LEAGUE"]);
      EXPECT_EQ(g["home"], r["TEAM_H"]);
      EXPECT_EQ(g["away"], r["TEAM_C"]);
      EXPECT_EQ(g["strong"], r["STRONG"]);
      EXPECT_EQ(g["datetime"], r["DATETIME"]);
      EXPECT_EQ(g["systime"], r["SYSTIME"]);
      const char* odds_h = prematch ? "IOR_RH" : "IOR_REH";
      // Odds are compared as numbers parsed from the served strings, so "0.90" and 0.9 match.
      EXPECT_EQ(g["home_odds"], std::stod(r[odds_h].get<std::string>()));
      EXPECT_EQ(g["over_odds"], std::stod(r[prematch ? "IOR_OUC" : "IOR_ROUC"].get<std::string>()));
      EXPECT_EQ(g["handicap_line"], r[prematch ? "RATIO_R" : "RATIO_RE"]);
      EXPECT_EQ(g["total_line"], r[prematch ? "RATIO_OUO" : "RATIO_ROUO"]);
      EXPECT_FALSE(g["handicap_magnitude"].is_null());
      EXPECT_FALSE(g["total_value"].is_null());
      if (prematch) {
        // The generator puts kick-off 10 to 600 minutes ahead of its clock.
        ASSERT_TRUE(g["minutes_to_kickoff"].is_number());
        EXPECT_GE(g["minutes_to_kickoff"].get<double>(), 4.0);
        EXPECT_LE(g["minutes_to_kickoff"].get<double>(), 600.0);
      } else {
        // A live score must be the served SCORE_H string read as an integer.
        EXPECT_EQ(g["score_h"], std::stoi(r["SCORE_H"].get<std::string>()));
        EXPECT_EQ(g["clock"], r["RETIMESET"]);
        EXPECT_FALSE(g["minute"].is_null());
      }
    }
  }
}

}  // namespace
}  // namespace qiv::test
