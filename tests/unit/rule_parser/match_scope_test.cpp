/*
 * Tests the helpers that read a user-picked match scope. They decide whether the scope is usable,
 * pick out its match items, reduce a team name to a comparison key, list the distinct team names
 * of the picked matches, and mark a picked fixture written in the rule text. The scope is passed
 * as a pointer, and a null pointer acts as an unusable, empty scope.
 */
#include "qiv_rule_parser_v4/match_scope.hpp"

#include <gtest/gtest.h>

namespace qiv_rule_parser_v4 {
namespace {

Json J(const char* s) { return Json::parse(s); }

TEST(MatchScope, Usable) {
  struct Case { const char* scope; bool usable; size_t items; };
  // Usability trims the mode and ignores its case; all needs no items, while league, match and
  // team need a non-empty items array, and season is refused. Selected items are counted only for
  // the exact mode match and only for object entries, so " Match " is usable yet yields none.
  const Case cases[] = {
      {"null", false, 0},
      {"[]", false, 0},
      {R"({"items":[{}]})", false, 0},
      {R"({"mode":"all","items":[]})", true, 0},
      {R"({"mode":"league","items":[]})", false, 0},
      {R"({"mode":"league","items":[{"league":"英超"}]})", true, 0},
      {R"({"mode":" Match ","items":[{"home_name":"A","away_name":"B"}]})", true, 0},
      {R"({"mode":"match","items":{"home_name":"A"}})", false, 0},
      {R"({"mode":"match","items":[{"home_name":"A","away_name":"B"},"text"]})", true, 1},
      {R"({"mode":"team","items":[1]})", true, 0},
      {R"({"mode":"season","items":[{}]})", false, 0},
  };
  for (const auto& c : cases) {
    const Json scope = J(c.scope);
    EXPECT_EQ(_usable_match_scope(&scope), c.usable) << c.scope;
    EXPECT_EQ(_selected_match_items(&scope).size(), c.items) << c.scope;
  }
  EXPECT_FALSE(_usable_match_scope(nullptr));
  EXPECT_TRUE(_selected_match_items(nullptr).empty());
}

TEST(MatchScope, ExactTeamKey) {
  // The key lowercases, drops blanks, brackets of both widths, ·, •, hyphens and underscores, and
  // folds ß to ss, so differently written forms of one name compare equal.
  EXPECT_EQ(_exact_team_key(" Real Madrid (W) "), "realmadridw");
  EXPECT_EQ(_exact_team_key("曼彻斯特·城"), "曼彻斯特城");
  EXPECT_EQ(_exact_team_key("Paris•Saint-Germain_（女）"), "parissaintgermain女");
  EXPECT_EQ(_exact_team_key("Straße"), "strasse");
  EXPECT_EQ(_exact_team_key(""), "");
}

TEST(MatchScope, TeamNamesKeepTheFirstFormOfAKey) {
  // BAYERN has the same key as Bayern, so only the first, trimmed form is kept; an empty or
  // missing away name adds nothing.
  const Json scope = J(R"({"mode":"match","items":[
      {"home_name":" Bayern ","away_name":"Dortmund"},
      {"home_name":"BAYERN","away_name":""},
      {"home_name":"Leipzig"}]})");
  const auto names = _match_scope_team_names(&scope);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], (std::pair<std::string, std::string>{"bayern", "Bayern"}));
  EXPECT_EQ(names[1].second, "Dortmund");
  EXPECT_EQ(names[2].second, "Leipzig");
  const Json upper_mode = J(R"({"mode":"Match","items":[{"home_name":"A","away_name":"B"}]})");
  // Unlike usability, this helper needs the exact lowercase mode.
  EXPECT_TRUE(_match_scope_team_names(&upper_mode).empty());
}

TEST(MatchScope, FixtureMarking) {
  const Json scope = J(R"({"mode":"match","items":[{"home_name":"A","away_name":"B"}]})");
  struct Case { const char* text; bool marked; };
  const Case cases[] = {
      {"A对B", true}, {"A 对 B", true}, {"A vs. B", true}, {"A VS B", true}, {"A對B", true},
      {"A Vs B", false}, {"B对A", false},
  };
  for (const auto& c : cases) {
    SpanTracker t = make_tracker(c.text);
    _mark_selected_match_fixture(c.text, t, &scope);
    if (c.marked) {
      ASSERT_EQ(t.labels().size(), 1u) << c.text;
      EXPECT_EQ(t.labels()[0], (SpanTracker::Label{"已选比赛", c.text}));
      EXPECT_EQ(t.residual(), "");
    } else {
      EXPECT_TRUE(t.labels().empty()) << c.text;
    }
  }
  // An item without an away name is skipped; special characters in names are literal.
  const Json odd = J(R"J({"mode":"match","items":[{"home_name":"A","away_name":""},
                                                  {"home_name":"C.F. (x)","away_name":"D+"}]})J");
  SpanTracker t = make_tracker("A对B;C.F. (x) vs D+");
  _mark_selected_match_fixture(t.text(), t, &odd);
  ASSERT_EQ(t.labels().size(), 1u);
  // The label holds the whole fixture text exactly as written, blanks included.
  EXPECT_EQ(t.labels()[0].second, "C.F. (x) vs D+");
}

}  // namespace
}  // namespace qiv_rule_parser_v4
