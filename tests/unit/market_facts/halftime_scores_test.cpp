// Half-time score facts in the state document: what is stored under which keys, when the
// file is written, and which games get the facts attached.
#include "qiv_rule_runner_v3_5_auto/halftime_scores.hpp"

#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "state_fixture.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;
using std::chrono::seconds;

// The fixture game 42/9001 with the given score. Its clock defaults to the half-time marker, the
// only clock the capture stores.
b::GameRecord at_halftime(long long h, long long c, const std::string& clock = "MTIME^HT") {
  b::GameRecord g = live_game("42", "9001");
  g.clock = clock;
  g.score_h = h;
  g.score_c = c;
  return g;
}

// In these tests, each saves() call reports the writes made since the previous call, and stored()
// reads the written file back.
class HalftimeScores : public StateFileTest {};

TEST_F(HalftimeScores, StoresUnderBothKeysOnceAndReplacesOnAChangedScore) {
  Json state = b::new_state();
  // Read before the capture, because the fixture clock stands still until advanced, so it equals
  // the stored captured_at.
  const std::string first_time = local_time_text();
  EXPECT_TRUE(e::capture_halftime_score_snapshots(state, std::vector{at_halftime(1, 0)}));
  EXPECT_EQ(saves(), 1);
  // captured_at is filled from first_time below; source echoes the clock text the entry was taken
  // from.
  const Json expected = Json::parse(R"({"score_h": 1, "score_c": 0, "gid": "42", "gidm": "9001", "home": "Arsenal",
      "away": "Chelsea", "league": "英格兰超级联赛", "datetime": "12-31 03:00p", "captured_at": "", "source": "MTIME^HT"})");
  Json with_time = expected;
  with_time["captured_at"] = first_time;
  const Json file = stored();
  const Json& section = file["halftime_scores"];
  // Two entries, one per identifier, each holding the same record.
  ASSERT_EQ(section.size(), 2u) << section.dump(1);
  EXPECT_EQ(section["GIDM:9001"], with_time);
  EXPECT_EQ(section["GID:42"], with_time);
  // The GIDM key comes first in the section's order.
  EXPECT_EQ(section.begin().key(), "GIDM:9001");

  // The same observation later: nothing written, the first time kept.
  clock_->advance(seconds(30));
  // An identical observation returns false and leaves captured_at at first_time, so an unchanged
  // score is never rewritten just to refresh its time.
  EXPECT_FALSE(e::capture_halftime_score_snapshots(state, std::vector{at_halftime(1, 0)}));
  EXPECT_EQ(saves(), 0);
  EXPECT_EQ(state["halftime_scores"]["GID:42"]["captured_at"], first_time);

  // Another score at the marker replaces both entries with a new time, in one save.
  EXPECT_TRUE(e::capture_halftime_score_snapshots(state, std::vector{at_halftime(1, 1)}));
  // Both keys are rebuilt with the advanced clock's time, yet the file is written once.
  EXPECT_EQ(saves(), 1);
  for (const char* key : {"GIDM:9001", "GID:42"}) {
    EXPECT_EQ(stored()["halftime_scores"][key]["score_c"], 1) << key;
    EXPECT_EQ(stored()["halftime_scores"][key]["captured_at"], local_time_text()) << key;
  }
}

// Entries are compared as JSON values, so member order does not matter. gidm is empty on both
// sides, which also leaves the game only its GID key.
TEST_F(HalftimeScores, AnEntryWithTheSameMembersInAnotherOrderIsNotRewritten) {
  Json state = b::new_state();
  state["halftime_scores"]["GID:42"] = Json::parse(R"({"source": "MTIME^HT", "captured_at": "2020-01-01 00:00:00",
      "datetime": "12-31 03:00p", "league": "英格兰超级联赛", "away": "Chelsea", "home": "Arsenal", "gidm": "",
      "gid": "42", "score_c": 0, "score_h": 1})");
  b::GameRecord g = at_halftime(1, 0);
  g.gidm.clear();
  EXPECT_FALSE(e::capture_halftime_score_snapshots(state, std::vector{g}));
  EXPECT_EQ(saves(), 0);
  // An entry that differs in one member, or has one more, is replaced.
  state["halftime_scores"]["GID:42"]["extra"] = 1;
  // One extra member makes the entry unequal, and the rewrite replaces the whole object instead of
  // merging into it.
  EXPECT_TRUE(e::capture_halftime_score_snapshots(state, std::vector{g}));
  EXPECT_FALSE(state["halftime_scores"]["GID:42"].contains("extra"));
}

// The marker matches after trimming and case folding, clocks of either half are refused, and both
// scores must be present and not negative.
TEST_F(HalftimeScores, OnlyTwoReadableScoresAtTheMarkerAreStored) {
  struct Case {
    const char* what;
    std::string clock;
    std::optional<long long> h, c;
    bool stored;
  };
  const Case cases[] = {
      {"marker in lower case with blanks", " mtime^ht ", 2, 0, true},
      {"second half", "2H^47", 2, 0, false},
      {"first half", "1H^44", 2, 0, false},
      {"away score missing", "MTIME^HT", 2, std::nullopt, false},
      {"negative score", "MTIME^HT", -1, 0, false},
  };
  for (const Case& c : cases) {
    Json state = b::new_state();
    b::GameRecord g = live_game("42", "9001");
    g.clock = c.clock;
    g.score_h = c.h;
    g.score_c = c.c;
    EXPECT_EQ(e::capture_halftime_score_snapshots(state, std::vector{g}), c.stored) << c.what;
    EXPECT_EQ(saves(), c.stored ? 1 : 0) << c.what;
    // A stored case writes two entries because the fixture game has both identifiers.
    EXPECT_EQ(state["halftime_scores"].size(), c.stored ? 2u : 0u) << c.what;
  }
}

// Game 0's gidm is blank and counts as absent, so four games give two keys each and one gives one:
// nine entries, still in a single save.
TEST_F(HalftimeScores, ManyChangedGamesSaveOnceAndAGameWithoutGidmHasOneKey) {
  Json state = b::new_state();
  std::vector<b::GameRecord> games;
  for (int i = 0; i < 5; ++i) {
    b::GameRecord g = at_halftime(i, 0);
    g.gid = std::to_string(100 + i);
    g.gidm = i == 0 ? " " : std::to_string(900 + i);
    games.push_back(g);
  }
  EXPECT_TRUE(e::capture_halftime_score_snapshots(state, games));
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(state["halftime_scores"].size(), 9u);
  EXPECT_TRUE(state["halftime_scores"].contains("GID:100"));
  EXPECT_EQ(e::_halftime_score_keys(games[0]), std::vector<std::string>{"GID:100"});
  // A blank gid with an empty gidm gives no key at all, so such a game cannot be stored.
  EXPECT_TRUE(e::_halftime_score_keys(live_game(" ", "")).empty());
}

// The capture's own reader and the general live-game reader must yield equal records from one site
// row, so the second capture sees nothing new and writes nothing.
TEST_F(HalftimeScores, RowsAndRecordsOfOneSiteRowGiveTheSameFact) {
  const std::string raw = R"(<serverresponse><ec><game><GID>42</GID><GIDM>9001</GIDM><LEAGUE>英格兰超级联赛</LEAGUE>
      <TEAM_H>Arsenal</TEAM_H><TEAM_C>Chelsea</TEAM_C><DATETIME>12-31 03:00p</DATETIME><IS_RB>Y</IS_RB>
      <ISMASTER>Y</ISMASTER><GOPEN>Y</GOPEN><RETIMESET>MTIME^HT</RETIMESET><SCORE_H>1</SCORE_H><SCORE_C>0</SCORE_C>
      </game></ec></serverresponse>)";
  Json state = b::new_state();
  EXPECT_TRUE(e::capture_halftime_score_snapshots(state, e::halftime_score_games_from_raw(raw)));
  EXPECT_EQ(saves(), 1);
  EXPECT_FALSE(e::capture_halftime_score_snapshots(state, b::read_live_games(raw)));
  EXPECT_EQ(saves(), 0);
}

// A section that is an array, or a state that is itself an array, makes capture return false and
// attach change nothing, and no state file is created.
TEST_F(HalftimeScores, AStateOrSectionThatIsNoMapChangesNothing) {
  Json state = b::new_state();
  state["halftime_scores"] = Json::array();
  std::vector<b::GameRecord> games{at_halftime(1, 0)};
  EXPECT_FALSE(e::capture_halftime_score_snapshots(state, games));
  EXPECT_EQ(state["halftime_scores"], Json::array());
  games[0].halftime_score_h = 3;
  games[0].halftime_score_c = 3;
  e::attach_halftime_score_snapshots(state, games);
  EXPECT_EQ(games[0].halftime_score_h, 3);
  Json not_a_map = Json::array();
  EXPECT_FALSE(e::capture_halftime_score_snapshots(not_a_map, games));
  EXPECT_EQ(saves(), 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// GIDM is tried before GID. An entry belongs to the game when home team and league agree after
// folding case, spaces, hyphens and brackets, with an empty league agreeing with any. An entry for
// another home team is passed over.
TEST_F(HalftimeScores, AttachTakesTheFirstEntryThatBelongsToTheGame) {
  auto entry = [](Json score_h, Json score_c, const std::string& home, const std::string& league,
                  bool without_away_score = false) {
    Json r = {{"score_h", score_h}, {"score_c", score_c}, {"gid", "42"}, {"gidm", "9001"}, {"home", home},
              {"away", "Chelsea"}, {"league", league}, {"datetime", ""}, {"source", "MTIME^HT"}};
    if (without_away_score) r.erase("score_c");
    return r;
  };
  struct Case {
    const char* what;
    Json gidm_entry, gid_entry;
    std::optional<long long> h, c;  // attached; nullopt: both removed
    bool untouched;                 // the game keeps its earlier keys
  };
  const Json none;
  // A belonging entry with an unreadable or missing score clears both attached scores, while no
  // belonging entry leaves the earlier ones. Whole-number text is parsed and a real is truncated,
  // so 1.9 gives 1.
  const Case cases[] = {
      {"gidm entry of this match", entry(2, 1, "arsenal", ""), none, 2, 1, false},
      {"names differing in case, blanks, hyphens, brackets", entry(2, 1, " ARSE-NAL (_) ", "英格兰超级联赛"), none, 2,
       1, false},
      {"gidm entry of another match, gid entry of this one", entry(5, 5, "Everton", ""), entry(0, 3, "Arsenal", ""),
       0, 3, false},
      {"no entry belongs to the game", entry(5, 5, "Everton", ""), entry(5, 5, "Arsenal", "西班牙甲级联赛"),
       std::nullopt, std::nullopt, true},
      {"whole-number texts and a real", entry("2", 1.9, "Arsenal", ""), none, 2, 1, false},
      {"score that is a word", entry("two", 1, "Arsenal", ""), none, std::nullopt, std::nullopt, false},
      {"away score missing", entry(2, 1, "Arsenal", "", true), none, std::nullopt,
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    Json state = b::new_state();
    if (!c.gidm_entry.is_null()) state["halftime_scores"]["GIDM:9001"] = c.gidm_entry;
    if (!c.gid_entry.is_null()) state["halftime_scores"]["GID:42"] = c.gid_entry;
    std::vector<b::GameRecord> games{live_game("42", "9001")};
    games[0].halftime_score_h = 7;
    games[0].halftime_score_c = 7;
    const Json before = state;
    // attach returns the same vector it was given. The state is compared with a copy to show that
    // attach never writes.
    EXPECT_EQ(&e::attach_halftime_score_snapshots(state, games), &games);
    EXPECT_EQ(state, before) << c.what;
    if (c.untouched) {
      EXPECT_EQ(games[0].halftime_score_h, 7) << c.what;
      EXPECT_EQ(games[0].halftime_score_c, 7) << c.what;
    } else {
      EXPECT_EQ(games[0].halftime_score_h, c.h) << c.what;
      EXPECT_EQ(games[0].halftime_score_c, c.c) << c.what;
    }
  }
  // No case saves, since attach only reads the state.
  EXPECT_EQ(saves(), 0);
}

}  // namespace
}  // namespace qiv::test
