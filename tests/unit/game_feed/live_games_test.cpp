// Live game records from replies in the site's layout.
#include "qiv_rule_runner_v3_3/live_games.hpp"

#include <gtest/gtest.h>

#include "game_list_fixture.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::test::game_list;
using qiv::test::game_row;
using qiv::test::live_tags;
using qiv::test::without;

// Parses a one-row list and returns its single record, or a null JSON value when the row count is
// not one; that count is already reported as a failure.
Json one_live(const qiv::test::Tags& tags) {
  Json games = parse_live_games(game_list({game_row(tags)}));
  EXPECT_EQ(games.size(), 1u);
  return games.empty() ? Json() : games[0];
}

TEST(LiveGames, FullRowGivesEveryKeyInOrder) {
  const Json g = one_live(live_tags());
  // Worked values: 0/0.5 gives magnitude 0.25, with home -0.25 and away 0.25 under STRONG H; 2.5/3
  // gives a total of 2.75; over odds come from IOR_ROUC and under odds from IOR_ROUH.
  const Json expected = Json::parse(R"({
    "gid": "8001", "gidm": "7001", "lid": "100021", "league": "英格兰超级联赛",
    "home": "曼彻斯特联", "away": "切尔西", "strong": "H", "datetime": "03-15 07:30p",
    "systime": "2024-03-15 20:10:00", "phase": "live", "clock": "2H^67", "minute": 67,
    "score_h": 1, "score_c": 0, "home_red_cards": 0, "away_red_cards": 1,
    "handicap_line": "0/0.5", "handicap_magnitude": 0.25, "home_handicap": -0.25,
    "away_handicap": 0.25, "home_odds": 0.92, "away_odds": 0.96, "total_line": "2.5/3",
    "total_value": 2.75, "over_odds": 0.88, "under_odds": 1.0})");
  // ordered_json compares key order too.
  EXPECT_EQ(g, expected) << g.dump(2);
}

// A row is kept only when GOPEN, ISMASTER and IS_RB each read exactly "Y" after trimming, both
// team names are non-blank and GID is present; lower-case "y" and a missing GOPEN both drop it.
TEST(LiveGames, RowFilters) {
  const struct {
    const char* what;
    qiv::test::Tags tags;
    bool kept;
  } cases[] = {
      {"open master row in play", live_tags(), true},
      {"closed", live_tags({{"GOPEN", "N"}}), false},
      {"no GOPEN", without(live_tags(), "GOPEN"), false},
      {"lower-case y", live_tags({{"IS_RB", "y"}}), false},
      {"not master", live_tags({{"ISMASTER", "N"}}), false},
      {"not in play", live_tags({{"IS_RB", "N"}}), false},
      {"empty away team", live_tags({{"TEAM_C", ""}}), false},
      {"blank home team", live_tags({{"TEAM_H", "  "}}), false},
      {"no GID", without(live_tags(), "GID"), false},
      {"padded flags", live_tags({{"IS_RB", " Y "}, {"GOPEN", "\nY\n"}}), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_live_games(game_list({game_row(c.tags)})).size(), c.kept ? 1u : 0u) << c.what;
  }
}

// Each case edits the typical row and checks one key; cases repeat an edit to check different keys
// of the same record.
TEST(LiveGames, MarketsAndOddNumbers) {
  // A split line averages its two ends: 0/0.5 gives 0.25, 1／1.5 with the full-width slash gives
  // 1.25, and -0.5/-1 gives magnitude 0.75 because the text's signs are ignored. STRONG C makes
  // the away side give, and with no STRONG only a zero line gets side values.
  const struct {
    const char* what;
    qiv::test::Tags extra;
    const char* key;
    Json value;
  } cases[] = {
      {"away gives split line", {{"STRONG", "C"}, {"RATIO_RE", "0/0.5"}}, "home_handicap", 0.25},
      {"away gives split line", {{"STRONG", "C"}, {"RATIO_RE", "0/0.5"}}, "away_handicap", -0.25},
      {"level line without STRONG", {{"STRONG", ""}, {"RATIO_RE", "0"}}, "home_handicap", 0.0},
      {"level line without STRONG", {{"STRONG", ""}, {"RATIO_RE", "0"}}, "away_handicap", 0.0},
      {"line without STRONG", {{"STRONG", ""}, {"RATIO_RE", "0.5"}}, "handicap_magnitude", 0.5},
      {"line without STRONG", {{"STRONG", ""}, {"RATIO_RE", "0.5"}}, "home_handicap", nullptr},
      {"line without STRONG", {{"STRONG", ""}, {"RATIO_RE", "0.5"}}, "away_handicap", nullptr},
      {"empty line", {{"RATIO_RE", ""}}, "handicap_line", ""},
      {"empty line", {{"RATIO_RE", ""}}, "handicap_magnitude", nullptr},
      {"empty line", {{"RATIO_RE", ""}}, "home_handicap", nullptr},
      {"signed line is a size", {{"RATIO_RE", "-0.5/-1"}}, "handicap_magnitude", 0.75},
      {"signed line is a size", {{"RATIO_RE", "-0.5/-1"}}, "home_handicap", -0.75},
      {"full-width slash", {{"RATIO_RE", "1／1.5"}}, "handicap_magnitude", 1.25},
      {"garbage line", {{"RATIO_RE", "1.5/x"}}, "handicap_magnitude", nullptr},
      {"under's copy of the total", {{"RATIO_ROUO", ""}, {"RATIO_ROUU", "2.5/3"}}, "total_line", "2.5/3"},
      {"under's copy of the total", {{"RATIO_ROUO", ""}, {"RATIO_ROUU", "2.5/3"}}, "total_value", 2.75},
      {"no total", {{"RATIO_ROUO", ""}, {"RATIO_ROUU", ""}}, "total_value", nullptr},
      {"over is the C column", {{"IOR_ROUC", "0.81"}, {"IOR_ROUH", "1.07"}}, "over_odds", 0.81},
      {"under is the H column", {{"IOR_ROUC", "0.81"}, {"IOR_ROUH", "1.07"}}, "under_odds", 1.07},
      {"odds with junk", {{"IOR_REH", "0.9x"}}, "home_odds", nullptr},
      {"odds with comma", {{"IOR_REC", "0,96"}}, "away_odds", nullptr},
      {"half time", {{"RETIMESET", "MTIME^HT"}}, "clock", "MTIME^HT"},
      {"half time", {{"RETIMESET", "MTIME^HT"}}, "minute", 45},
      {"stoppage time", {{"RETIMESET", "1H^45+2"}}, "minute", 45},
      {"no clock", {{"RETIMESET", ""}}, "minute", nullptr},
      {"empty score is missing, not 0", {{"SCORE_H", ""}}, "score_h", nullptr},
      {"fractional score", {{"SCORE_C", "1.0"}}, "score_c", nullptr},
      {"negative red cards", {{"REDCARD_H", "-1"}}, "home_red_cards", -1},
      {"entity in a name", {{"TEAM_H", "A &amp; B"}}, "home", "A & B"},
      {"character data section", {{"TEAM_C", "<![CDATA[ <C> ]]>"}}, "away", "<C>"},
      {"character reference", {{"LEAGUE", "&#x82F1;超"}}, "league", "英超"},
  };
  // Each case starts from the typical live row, so tags the case does not touch keep their usual
  // values.
  for (const auto& c : cases) {
    const Json g = one_live(live_tags(c.extra));
    // Numbers must be the whole text: junk, commas, a fractional score and a half-broken line give
    // null, while negative red cards are kept. A half-time clock reads as minute 45, and stoppage
    // time 45+2 also reads as 45.
    EXPECT_EQ(g[c.key], c.value) << c.what << ": " << c.key;
  }
}

// A row with only the six tags the filters need still gives every key: missing text tags become
// empty strings and missing numbers become null.
TEST(LiveGames, MissingTagsGiveEmptyTextOrNull) {
  qiv::test::Tags minimal = {{"GID", "1"}, {"TEAM_H", "A"}, {"TEAM_C", "B"},
                              {"IS_RB", "Y"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"}};
  const Json g = one_live(minimal);
  for (const char* key : {"gidm", "lid", "league", "strong", "datetime", "systime", "clock",
                          "handicap_line", "total_line"}) {
    EXPECT_EQ(g[key], "") << key;
  }
  for (const char* key : {"minute", "score_h", "score_c", "home_red_cards", "away_red_cards",
                          "handicap_magnitude", "home_handicap", "away_handicap", "home_odds",
                          "away_odds", "total_value", "over_odds", "under_odds"}) {
    EXPECT_TRUE(g[key].is_null()) << key;
  }
  // A live record has exactly the 26 base keys; minutes_to_kickoff belongs only to pre-match
  // records.
  EXPECT_EQ(g.size(), 26u);
  EXPECT_FALSE(g.contains("minutes_to_kickoff"));
}

// Rows are game elements that are direct children of an ec. The ec may sit at any depth below the
// root but not be the root itself, names are case-sensitive, and repeated GIDs are each kept in
// document order.
TEST(LiveGames, RowsComeOnlyFromGameChildrenOfEcBelowTheRoot) {
  const std::string row = game_row(live_tags({{"GID", "1"}}));
  const std::string row2 = game_row(live_tags({{"GID", "2"}}));
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> gids;
  } cases[] = {
      {"game outside ec", "<r>" + row + "<ec>" + row2 + "</ec></r>", {"2"}},
      {"root is ec", "<ec>" + row + "</ec>", {}},
      {"ec deeper down", "<r><a><b><ec>" + row + "</ec></b></a></r>", {"1"}},
      {"game below a game", "<r><ec><x>" + row + "</x></ec></r>", {}},
      {"several rows per ec", "<r><ec>" + row + row2 + "</ec></r>", {"1", "2"}},
      {"same GID twice", "<r><ec>" + row + row + "</ec></r>", {"1", "1"}},
      {"no ec at all", "<r><game/></r>", {}},
      {"tag names are case-sensitive", "<r><EC>" + row + "</EC><ec><Game/></ec></r>", {}},
  };
  for (const auto& c : cases) {
    const Json games = parse_live_games(c.body);
    std::vector<std::string> gids;
    for (const auto& g : games) gids.push_back(g["gid"]);
    // Comparing the GID lists checks both which rows are taken and their order.
    EXPECT_EQ(gids, c.gids) << c.what;
  }
}

// Each body breaks well-formedness or XML's character rules, and each must raise XmlParseError
// rather than yield an empty list.
TEST(LiveGames, MalformedRepliesRaise) {
  const char* bodies[] = {
      "",                                   // empty reply
      "   ",                                // white space only
      "<r><ec><game><GID>1</GID></ec></r>",  // mismatched tags
      "<r>",                                // truncated
      "<r/><r/>",                           // two roots
      "junk<r/>",                           // text before the root
      "<r/>junk",                           // text after the root
      "<r>\x01</r>",                        // control character
      "<r>\xff\xfe</r>",                    // not UTF-8
      "<r>&#0;</r>",                        // reference to a forbidden character
      "<r>&#xD800;</r>",                    // a lone surrogate
      "<r>&#1114112;</r>",                  // beyond Unicode
      "<r>&#x41</r>",                       // unterminated reference
      "{\"games\": []}",                    // JSON, not XML
  };
  for (const char* body : bodies) {
    EXPECT_THROW(parse_live_games(body), XmlParseError) << body;
  }
}

// By contrast, a well-formed reply with no rows, including a declaration, comments outside the
// root or an empty ec, gives an empty list without raising.
TEST(LiveGames, WellFormedRepliesWithoutRowsGiveEmptyLists) {
  EXPECT_TRUE(parse_live_games("<serverresponse><code>617</code></serverresponse>").empty());
  EXPECT_TRUE(parse_live_games("<?xml version=\"1.0\"?>\n<r/>\n").empty());
  EXPECT_TRUE(parse_live_games("<!-- note --><r><ec/></r><!-- end -->").empty());
}

// The DOCTYPE declares entities, but references to them stay as literal text in the record and
// nothing is substituted.
TEST(LiveGames, EntitiesAreNeverExpandedFromADtd) {
  const std::string body =
      "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/hostname\"><!ENTITY big \"BIG\">]>"
      "<r><ec>" + game_row(live_tags({{"TEAM_H", "&xxe;"}, {"TEAM_C", "&big;"}})) + "</ec></r>";
  const Json games = parse_live_games(body);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0]["home"], "&xxe;");
  EXPECT_EQ(games[0]["away"], "&big;");
}

// txt takes the first direct child with the exact tag name and returns its own text up to its
// first child element, with character data included and comments skipped, then trimmed; a missing
// child gives an empty string.
TEST(Txt, ReadsTheDirectChildsOwnText) {
  const auto reply = GameListReply::parse(
      "<r><ec><game>"
      "<A>  x  </A><B></B><C> \t </C><D>first<E>inner</E>tail</D><A>second</A>"
      "<F>a<!-- c --> b<![CDATA[ c ]]></F><G><H>deep</H></G>"
      "</game></ec></r>");
  ASSERT_EQ(reply.rows().size(), 1u);
  const pugi::xml_node g = reply.rows()[0];
  const struct {
    const char* tag;
    const char* text;
  } cases[] = {
      {"A", "x"},           // first child of that name, trimmed
      {"B", ""},            // empty child
      {"C", ""},            // white space only
      {"D", "first"},       // text before the first child element
      {"F", "a b c"},       // character data counts, comments do not split
      {"G", ""},            // only a child element
      {"H", ""},            // not a direct child
      {"a", ""},            // case-sensitive
      {"Missing", ""},
  };
  // For F the pieces "a", " b" and " c " join to "a b c " and trimming gives "a b c"; D stops at
  // its first child element, so "tail" is left out.
  for (const auto& c : cases) EXPECT_EQ(txt(g, c.tag), c.text) << c.tag;
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3
