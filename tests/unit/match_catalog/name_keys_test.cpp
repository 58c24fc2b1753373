// Clean texts, search keys and alias-aware name keys.
#include "qiv_match_catalog/name_keys.hpp"

#include <gtest/gtest.h>

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;

TEST(NameKeys, CleanTextAndSearchKey) {
  // Runs of whitespace, including the ideographic space, collapse to single spaces, and the ends
  // are trimmed.
  EXPECT_EQ(mc::_text(Json(" a\t\tb \n c　d ")), "a b c d");
  // Null, false, zero, empty text and empty containers all give empty text, while a non-zero
  // number prints as its digits.
  for (const Json& empty : {Json(), Json(false), Json(0), Json(""), Json::array(), Json::object()})
    EXPECT_EQ(mc::_text(empty), "") << empty.dump();
  EXPECT_EQ(mc::_text(Json(100021)), "100021");
  // _norm lowercases the text and drops spaces, underscores, hyphens, brackets of both widths and
  // middle dots.
  EXPECT_EQ(mc::_norm(Json(" Man-City_(U21)（女） ·FC• ")), "mancityu21女fc");
}

TEST(NameKeys, NameKeys) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"liverpool fc", "liverpool"},
      {"Liverpool Football Club", "liverpool"},
      {"FC Liverpool", "liverpool"},
      {"Liverpool FootballClub", "liverpool"},
      {"liverpoolfc", "liverpoolfc"},
      {"利物浦FC", "利物浦fc"},  // an ideograph is a word character: the fc stays
      {"利物浦 FC", "利物浦"},
      {"利物浦足球俱乐部", "利物浦"},
      {"广州俱乐部", "广州"},
      {"ＬＩＶＥＲＰＯＯＬ", "liverpool"},
      {"Straße", "strasse"},
      {"Bayern München", "bayernmnchen"},  // a letter with diacritics goes whole
      {"al hilal", "alhilal"},
      {"!?-- ··", ""},
      {"ソウル서울東京", "東京"},
  };
  // FC, Football Club and Club drop out only as separate words, so liverpoolfc keeps its fc.
  // Full-width letters fold to ASCII and ß becomes ss. Kana and hangul drop out while the
  // ideographs stay.
  for (const auto& c : cases) EXPECT_EQ(mc::_name_key(Json(c.name)), c.key) << c.name;
  EXPECT_EQ(mc::_name_key(Json()), "");
}

TEST(NameKeys, AliasGroupsEveryNameHasItsOwnKey) {
  // Every alias in both tables must give a non-empty key, since an empty key never matches.
  for (const auto* table : {&mc::_LEAGUE_ALIAS_GROUPS(), &mc::_TEAM_ALIAS_GROUPS()})
    for (const auto& group : *table)
      for (std::string_view name : group) EXPECT_FALSE(mc::_name_key(name).empty()) << name;
}

TEST(NameKeys, Equivalence) {
  const auto& teams = mc::_TEAM_ALIAS_GROUPS();
  const auto& leagues = mc::_LEAGUE_ALIAS_GROUPS();
  struct Case {
    const char* left;
    const char* right;
    const mc::AliasGroups& groups;
    bool same;
  } cases[] = {
      {"al hilal", "阿尔希拉尔", teams, true},
      {"英超", "英格兰超级足球联赛", leagues, true},
      {"liverpoolfc", "liverpool fc", teams, true},
      {"Liverpool", "al hilal", teams, false},
      {"Arsenal FC", "arsenal", teams, true},
      {"Arsenal", "Chelsea", teams, false},
      {"", "", teams, false},
      {"??", "!!", leagues, false},
  };
  // Names in one alias group are equivalent, and so are names that reduce to the same key. Two
  // names that both key to nothing are not.
  for (const auto& c : cases) EXPECT_EQ(mc::_names_equivalent(Json(c.left), Json(c.right), c.groups), c.same) << c.left << " / " << c.right;
  // Asking for one name returns the keys of every name in its group.
  EXPECT_EQ(mc::_alias_keys(Json("liverpool"), teams), (std::set<std::string>{"liverpool", "liverpoolfc", "利物浦"}));
  EXPECT_TRUE(mc::_alias_keys(Json(""), teams).empty());
}

}  // namespace
}  // namespace qiv::test
