// The catalog built from game records: items, identities, order, search and the
// league filter.
#include "qiv_match_catalog/catalog_model.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "util/clock.hpp"

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;

// Builds a game as JSON. systime defaults to 2025-01-31 11:00:00, the same day as the fixture's
// clock.
Json game(const char* gid, const char* gidm, const char* lid, const char* league, const char* home, const char* away,
          const char* datetime, const char* systime = "2025-01-31 11:00:00") {
  return Json{{"gid", gid},       {"gidm", gidm}, {"lid", lid},           {"league", league},
              {"home", home},     {"away", away}, {"datetime", datetime}, {"systime", systime}};
}

// Collects one field from each item as text, with <null> standing for a null so that absent ids
// still show in the list.
std::vector<std::string> field(const Json& list, const char* name) {
  std::vector<std::string> out;
  for (const Json& item : list) out.push_back(item[name].is_null() ? "<null>" : item[name].get<std::string>());
  return out;
}

// 2025-01-31 12:00 in New York (17:00 UTC).
class CatalogModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1738342800 seconds is 2025-01-31 17:00 UTC, which is noon in New York. Kick-off texts that
    // carry no year are therefore placed in 2025.
    previous_ = set_default_clock(std::make_shared<FakeClock>(Clock::SystemTime(std::chrono::seconds(1738342800))));
  }
  void TearDown() override { set_default_clock(previous_); }
  std::shared_ptr<Clock> previous_;
};

// gidm 900 appears as gid 11 in the live list and as gid 12 in today's list, and the two merge
// into one match. The live phase and live gid win, and match_id is the gidm. The key list pins the
// order of the item's fields.
TEST_F(CatalogModel, AGameInBothListsIsOneLiveMatch) {
  const Json live = Json::array({game("11", "900", "100021", "英超", "A", "B", "01-31 03:00p")});
  Json today = Json::array({game("12", "900", "100021", "英超", "A", "B", "01-31 03:00p")});
  today[0]["phase"] = "prematch";
  const Json catalog = mc::catalog_from_games(live, today);
  ASSERT_EQ(catalog["match"].size(), 1u);
  const Json& m = catalog["match"][0];
  std::vector<std::string> keys;
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "match_id", "display_name", "league_id", "league_name", "kickoff",
                                            "kickoff_et", "home_name", "away_name", "phase", "gid", "gidm",
                                            "search_text", "result_text"}));
  EXPECT_EQ(m["phase"], "live");
  EXPECT_EQ(m["gid"], "11");
  EXPECT_EQ(m["match_id"], "900");
  // The 01-31 03:00p text becomes 15:00 Eastern, standard time in January, hence -05:00.
  EXPECT_EQ(m["kickoff_et"], "2025-01-31T15:00-05:00");
  EXPECT_EQ(m["result_text"], "2025-01-31 15:00 | 英超 | A vs B");
  EXPECT_EQ(m["search_text"], m["result_text"]);
  EXPECT_EQ(catalog["league"], Json::array({Json{{"kind", "league"}, {"league_id", "100021"}, {"display_name", "英超"},
                                                 {"search_text", "英超"}}}));
  EXPECT_EQ(field(catalog["team"], "display_name"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(catalog["team"][0]["team_id"], nullptr);
  // The caller's records are untouched.
  EXPECT_FALSE(live[0].contains("phase"));
}

TEST_F(CatalogModel, ItemsFromIncompleteGames) {
  const Json games = Json::array({
      game("1", "", "", "L1", "H1", "", "01-31 03:00p"),       // no away: league and home only
      game("2", "", "77", "", "H2", "A2", "01-31 04:00p"),     // id without name: no league item
      game("3", "", "", "", "H3", "A3", ""),                    // no kick-off at all
      game("4", "", "", "L4", "H4", "A4", "someday"),           // a kick-off text that cannot be placed
      Json("not a map"),
  });
  // A null today list counts as no games. Game 1 has no away team, so it gives a league and a team
  // but no match. The non-object entry is skipped. A match with no kick-off sorts first, and one
  // whose text cannot be placed sorts last while keeping that text.
  const Json catalog = mc::catalog_from_games(games, Json());
  EXPECT_EQ(field(catalog["league"], "display_name"), (std::vector<std::string>{"L1", "L4"}));
  EXPECT_EQ(field(catalog["team"], "display_name"),
            (std::vector<std::string>{"A2", "A3", "A4", "H1", "H2", "H3", "H4"}));
  EXPECT_EQ(field(catalog["match"], "result_text"),
            (std::vector<std::string>{"时间未知 | 未知联赛 | H3 vs A3", "2025-01-31 16:00 | 未知联赛 | H2 vs A2",
                                      "someday | L4 | H4 vs A4"}));
  const Json& m2 = catalog["match"][1];
  EXPECT_EQ(m2["league_id"], "77");
  EXPECT_EQ(m2["league_name"], "");
  // With an empty gidm, match_id falls back to the gid and gidm becomes null.
  EXPECT_EQ(m2["gidm"], nullptr);
  EXPECT_EQ(m2["match_id"], "2");
  EXPECT_EQ(catalog["match"][2]["kickoff_et"], "");
  // Null live games and an empty today list give exactly the empty catalog.
  EXPECT_EQ(mc::catalog_from_games(Json(), Json::array()), mc::empty_catalog());
}

TEST_F(CatalogModel, LeaguesAndTeamsAreDeduplicatedAndSorted) {
  const Json live = Json::array({
      game("1", "", "100021", "英格兰超级联赛", "Man-City", "b", "01-31 05:00p"),
      game("2", "", "100021", "英超", "man city", "Liverpool", "01-31 05:00p"),
      game("3", "", "", "英格兰超级联赛", "利物浦", "c", "01-31 05:00p"),
  });
  // Man-City and man city merge into one team under the first spelling. The two spellings with
  // league id 100021 merge into one league that keeps the first spelling. Teams sort without
  // regard to case.
  const Json catalog = mc::catalog_from_games(live, Json());
  // One league per id (first spelling wins); the same name without id is another one, first.
  EXPECT_EQ(field(catalog["league"], "league_id"), (std::vector<std::string>{"<null>", "100021"}));
  EXPECT_EQ(field(catalog["league"], "display_name"), (std::vector<std::string>{"英格兰超级联赛", "英格兰超级联赛"}));
  EXPECT_EQ(field(catalog["team"], "display_name"),
            (std::vector<std::string>{"b", "c", "Liverpool", "Man-City", "利物浦"}));
  // Same kick-off: by name; each match keeps its own league name.
  EXPECT_EQ(field(catalog["match"], "match_id"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(catalog["match"][1]["league_name"], "英超");
  EXPECT_EQ(catalog["match"][2]["league_name"], "英格兰超级联赛");
  // Leagues with an id are identified by id and the rest by name. A team's identity uses its
  // normalized name, so Man-City becomes mancity. Mode all yields "all", and a match without
  // match_id yields an empty id.
  EXPECT_EQ(mc::item_identity("league", catalog["league"][0]), "name:英格兰超级联赛");
  EXPECT_EQ(mc::item_identity("league", catalog["league"][1]), "id:100021");
  EXPECT_EQ(mc::item_identity("team", catalog["team"][3]), "name:mancity");
  EXPECT_EQ(mc::item_identity("match", catalog["match"][0]), "id:1");
  EXPECT_EQ(mc::item_identity("all", catalog["match"][0]), "all");
  EXPECT_EQ(mc::item_identity("match", Json::object()), "id:");
}

// All three matches share every sort key, so they keep the order in which they were gathered: the
// live game, then today's games in list order.
TEST_F(CatalogModel, EqualSortKeysKeepTheGatheringOrder) {
  const Json catalog = mc::catalog_from_games(Json::array({game("5", "", "", "L", "Same", "Pair", "01-31 05:00p")}),
                                              Json::array({game("4", "", "", "L", "Same", "Pair", "01-31 05:00p"),
                                                           game("3", "", "", "L", "Same", "Pair", "01-31 05:00p")}));
  EXPECT_EQ(field(catalog["match"], "match_id"), (std::vector<std::string>{"5", "4", "3"}));
  EXPECT_EQ(field(catalog["match"], "phase"), (std::vector<std::string>{"live", "prematch", "prematch"}));
}

// Queries compare normalized text. MAN-CITY finds Man City, the date-and-hour query finds game 2's
// 06:00p kick-off, and brackets are ignored. A limit of 1 keeps the first match, a limit of 0 or
// below keeps none, and mode all returns nothing.
TEST_F(CatalogModel, SearchAndLeagueFilter) {
  const Json catalog = mc::catalog_from_games(
      Json::array({game("1", "", "100021", "英格兰超级联赛", "Man City", "Arsenal", "01-31 05:00p"),
                   game("2", "", "", "英超", "Leeds", "Hull", "01-31 06:00p"),
                   game("3", "", "200", "西甲", "Real", "Barca", "01-31 07:00p")}),
      Json());
  struct Case {
    const char* mode;
    Json query;
    std::optional<long long> limit;
    std::vector<std::string> ids;
  } cases[] = {
      {"match", Json(), std::nullopt, {"1", "2", "3"}},
      {"match", Json("MAN-CITY"), std::nullopt, {"1"}},
      {"match", Json("2025 01 31 18"), std::nullopt, {"2"}},
      {"match", Json("(英格兰)"), std::nullopt, {"1"}},
      {"match", Json(""), 1, {"1"}},
      {"match", Json(""), 0, {}},
      {"match", Json(""), -1, {}},
      {"all", Json(""), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.query.dump());
    EXPECT_EQ(field(mc::search_catalog(catalog, c.mode, c.query, c.limit), "match_id"), c.ids);
  }
  // The search returns copies: changing a found item leaves the catalog's league unchanged.
  Json found = mc::search_catalog(catalog, "league", Json("西"));
  ASSERT_EQ(found.size(), 1u);
  found[0]["display_name"] = "changed";
  EXPECT_EQ(catalog["league"][2]["display_name"], "西甲");

  const Json& matches = catalog["match"];
  const Json with_id{{"kind", "league"}, {"league_id", "100021"}, {"display_name", "英超"}};
  const Json by_name{{"kind", "league"}, {"league_id", nullptr}, {"display_name", "英超"}};
  // A league with an id selects only matches with that id, so match 2, whose league has no id, is
  // left out. Without an id it selects by name, counting aliases, so both matches are kept. Null,
  // an empty object, and an empty id and name select nothing.
  EXPECT_EQ(field(mc::filter_matches_by_league(matches, with_id), "match_id"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(field(mc::filter_matches_by_league(matches, by_name), "match_id"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(mc::filter_matches_by_league(matches, Json()).empty());
  EXPECT_TRUE(mc::filter_matches_by_league(matches, Json::object()).empty());
  EXPECT_TRUE(mc::filter_matches_by_league(matches, Json{{"league_id", ""}, {"display_name", ""}}).empty());
}

}  // namespace
}  // namespace qiv::test
