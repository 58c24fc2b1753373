/*
 * Checks the alias tables and the lookups built on them: the league and team tables' sizes and end
 * rows, longest-first search for team keys inside a text, whole-text league canonicalisation after
 * folding, and the JSON scope item built for a league. Each test reads the shared constant tables
 * directly, so editing, adding or reordering a table row changes the expected counts and outputs
 * here.
 */
#include "qiv_rule_parser_v4/aliases.hpp"

#include <gtest/gtest.h>

namespace qiv_rule_parser_v4 {
namespace {

TEST(Aliases, TablesHoldTheirRowsInOrder) {
  // Row counts and the first and last entries pin the table order; adding or moving rows must
  // update these numbers.
  ASSERT_EQ(LEAGUE_ALIASES.size(), 22u);
  EXPECT_EQ(LEAGUE_ALIASES.front().canonical, "英超");
  EXPECT_EQ(LEAGUE_ALIASES.back().canonical, "土耳其甲组联赛");
  ASSERT_EQ(TEAM_ALIASES.size(), 11u);
  EXPECT_EQ(TEAM_ALIASES[0].key, "拜仁");
  EXPECT_EQ(TEAM_ALIASES[10].key, "伊蒂哈德吉达");
  // Every row lists its canonical name among its names.
  for (const auto& row : LEAGUE_ALIASES) {
    // With the canonical name inside its own names list, looking up the canonical form finds its
    // own row.
    EXPECT_NE(std::find(row.names.begin(), row.names.end(), row.canonical), row.names.end()) << row.canonical;
  }
}

TEST(Aliases, FindAliasLongestFirstCaseSensitive) {
  struct Case { const char* text; const char* key; };
  // Ties in key length go to the earlier table row, a longer key beats its own prefix, and only
  // keys are searched, so a full name listed only among a row's names gives an empty result.
  const Case cases[] = {
      {"曼联和曼城", "曼城"},          // equal length: earlier in the table
      {"拜仁慕尼黑主场", "拜仁慕尼黑"},  // longer key first
      {"阿尔希拉尔", "希拉尔"},
      {"伊蒂哈德", ""},                // names are not keys
      {"曼彻斯特城", ""},
      {"买皇马", "皇马"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(_find_alias(c.text, TEAM_ALIASES), c.key) << c.text;
  // Matching is case-sensitive, so a lowercase key misses capitalised text; with two candidate
  // keys the longer one is returned.
  EXPECT_EQ(_find_alias("Bayern", std::vector<std::string_view>{"bayern"}), "");
  EXPECT_EQ(_find_alias("Bayern", std::vector<std::string_view>{"Bay", "Bayern"}), "Bayern");
}

TEST(Aliases, CanonicalLeagueNameComparesFoldedWholeTexts) {
  struct Case { const char* in; const char* out; };
  // Whitespace runs and case are folded only for the comparison. An unmatched input comes back
  // just stripped, and a text naming two leagues matches no row because the whole text is
  // compared.
  const Case cases[] = {
      {" 英超 ", "英超"},
      {"英格兰超级联赛", "英超"},
      {"efl  championship", "英冠"},
      {"EFL\tCHAMPIONSHIP", "英冠"},
      {"LaLiga 2", "西乙"},
      {"laliga2", "西乙"},
      {"土耳其甲组联赛", "土耳其甲组联赛"},
      {"UEFA Champions League", "欧冠"},
      {" 英格兰超级联赛加时 ", "英格兰超级联赛加时"},  // unknown: stripped, unchanged
      {"英超 西甲", "英超 西甲"},                    // two leagues: no row
      {"Some  League", "Some  League"},             // inner blanks and case kept
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_league_name(c.in), c.out) << c.in;
}

TEST(Aliases, LeagueScopeItem) {
  // Indent -1 gives compact one-line output. lid is the row's id string and qiv_names lists every
  // name of the matched row; a row without an id, such as 英甲, still lists its names with an empty
  // lid, and an input with no row gets itself as its only name.
  EXPECT_EQ(qiv::json::dump(league_scope_item(" 英超 "), -1),
            R"({"input":"英超","lid":"100021","qiv_names":["英格兰超级联赛","英格兰超级足球联赛","英超"]})");
  EXPECT_EQ(qiv::json::dump(league_scope_item("efl championship"), -1),
            R"({"input":"英冠","lid":"100235","qiv_names":["英格兰冠军联赛","英冠","EFL Championship"]})");
  EXPECT_EQ(qiv::json::dump(league_scope_item("英甲"), -1),
            R"({"input":"英甲","lid":"","qiv_names":["英格兰甲级联赛","英格兰甲组联赛","英甲","EFL League One"]})");
  EXPECT_EQ(qiv::json::dump(league_scope_item("威尔士超级联赛"), -1),
            R"({"input":"威尔士超级联赛","lid":"","qiv_names":["威尔士超级联赛"]})");
  EXPECT_EQ(qiv::json::dump(league_scope_item(""), -1), R"({"input":"","lid":"","qiv_names":[""]})");
}

}  // namespace
}  // namespace qiv_rule_parser_v4
