// Cross-rule arbitration: one winner per game, phase and market, every other rule a
// loser with its status.
#include <gtest/gtest.h>

#include <memory>

#include "qiv_rule_runner_v3_5_auto/cross_rule_arbitration.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using qiv_rule_runner_v3_3::GameRecord;

// Defaults give a home side leading 1-0, with "H" as the strong side, which the handicap direction
// tests below rely on.
std::shared_ptr<const GameRecord> game(const char* gid = "G7", long long home = 1, long long away = 0) {
  auto g = std::make_shared<GameRecord>();
  g->gid = gid;
  g->home = "主队";
  g->away = "客队";
  g->score_h = home;
  g->score_c = away;
  g->strong = "H";
  g->handicap_magnitude = 0.5;
  return g;
}

// With a null mode no match_scope is written, so the rule's scope mode comes from its legacy
// "scope" field instead; the items list is always empty here.
Json rule(const char* id, const char* mode, const char* target, const char* market = "total") {
  Json r = {{"id", id}, {"phase", "live"}, {"market", market}, {"bet_target", target}};
  if (mode) r["match_scope"] = {{"version", 1}, {"mode", mode}, {"items", Json::array()}};
  return r;
}

e::CrossRuleCandidate candidate(Json r, std::shared_ptr<const GameRecord> g = game()) {
  e::CrossRuleCandidate c;
  c.rule = std::make_shared<const Json>(std::move(r));
  c.game = std::move(g);
  c.fields = {{"match_status", "MATCH"}};
  return c;
}

// Flattens a decision's non-winning outcomes into (rule id, status) pairs in the order the
// decision lists them, so whole lists can be compared at once.
std::vector<std::pair<std::string, std::string>> outcomes(const e::CrossRuleDecision& d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& o : d.outcomes) out.emplace_back((*o.candidate.rule)["id"].get<std::string>(), o.status);
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A "match" scope outranks "all" within the group "gid:phase:market"; priority 4 is the match
// rank, and sequence 1 is the winner's zero-based place in the input.
TEST(Arbitration, MoreSpecificScopeWins) {
  auto d = e::resolve_cross_rule_candidates({candidate(rule("A", "all", "O")), candidate(rule("M", "match", "U"))});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].group_key, "G7:live:total");
  ASSERT_TRUE(d[0].winner);
  EXPECT_EQ((*d[0].winner->rule)["id"], "M");
  EXPECT_EQ(d[0].winner->scope_priority, 4);
  EXPECT_EQ(d[0].winner->sequence, 1);
  EXPECT_EQ(d[0].winner->fields["match_status"], "MATCH");
  EXPECT_FALSE(d[0].conflict);
  EXPECT_EQ(outcomes(d[0]), (Pairs{{"A", "SUPPRESSED_SCOPE_OVERRIDE"}}));
}

// With equal scope and the same direction, the candidate that comes first in the input wins and
// each later one is SUPPRESSED_DUPLICATE.
TEST(Arbitration, SameScopeSameDirectionFirstSavedWins) {
  auto d = e::resolve_cross_rule_candidates({candidate(rule("L1", "league", "U")), candidate(rule("L2", "league", "U"))});
  ASSERT_TRUE(d[0].winner);
  EXPECT_EQ((*d[0].winner->rule)["id"], "L1");
  EXPECT_EQ(outcomes(d[0]), (Pairs{{"L2", "SUPPRESSED_DUPLICATE"}}));
  // "H" and a leading home side agree.
  d = e::resolve_cross_rule_candidates(
      {candidate(rule("H1", "team", "H", "handicap")), candidate(rule("H2", "team", "leading_team", "handicap"))});
  ASSERT_TRUE(d[0].winner);
  // With the home side leading 1-0, "leading_team" resolves to the same direction as "H", so H2
  // counts as a duplicate of H1.
  EXPECT_EQ(outcomes(d[0]), (Pairs{{"H2", "SUPPRESSED_DUPLICATE"}}));
}

// When the most specific candidates disagree, no candidate wins: each of them is RULE_CONFLICT,
// while the less specific one is still reported as a scope override and is listed first.
TEST(Arbitration, DisagreementOrAnUnresolvedDirectionLeavesTheGroupToNobody) {
  auto d = e::resolve_cross_rule_candidates(
      {candidate(rule("O", "league", "O")), candidate(rule("U", "league", "U")), candidate(rule("A", "all", "O"))});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FALSE(d[0].winner);
  EXPECT_TRUE(d[0].conflict);
  EXPECT_EQ(outcomes(d[0]), (Pairs{{"A", "SUPPRESSED_SCOPE_OVERRIDE"}, {"O", "RULE_CONFLICT"}, {"U", "RULE_CONFLICT"}}));
  // Even a lone rule: no snapshot for the pre-match giver, no leader on a level score.
  for (auto [target, g] : {std::pair{"pregame_giver", game()}, std::pair{"leading_team", game("G7", 1, 1)}}) {
    d = e::resolve_cross_rule_candidates({candidate(rule("X", "all", target, "handicap"), g)});
    EXPECT_TRUE(d[0].conflict) << target;
    EXPECT_EQ(outcomes(d[0]), (Pairs{{"X", "RULE_CONFLICT"}})) << target;
  }
}

// Candidates fall into one decision per group key, in the order each key first appears in the
// input; the mode " MATCH " is trimmed and lower-cased, and the unknown mode "WORLD" falls back to
// the legacy league scope.
TEST(Arbitration, GroupsKeepApartAndInputStaysUntouched) {
  Json legacy_team = rule("T", nullptr, "O");
  legacy_team["scope"] = {{"team", {{"input", " 主队 "}}}};
  Json legacy_league = rule("L", "WORLD", "O");  // an unknown mode falls back to the legacy scope
  legacy_league["scope"] = {{"league_any", Json::array({{{"input", "英超"}}})}};
  const std::vector<e::CrossRuleCandidate> input = {
      candidate(rule("A", " MATCH ", "O")), candidate(rule("B", "all", "H", "handicap")),
      candidate(rule("C", "all", "O"), game("G8")), candidate(legacy_team), candidate(legacy_league)};
  auto d = e::resolve_cross_rule_candidates(input);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].group_key, "G7:live:total");
  EXPECT_EQ(d[1].group_key, "G7:live:handicap");
  EXPECT_EQ(d[2].group_key, "G8:live:total");
  EXPECT_EQ(d[0].winner->scope_mode, "match");
  EXPECT_EQ(outcomes(d[0]), (Pairs{{"T", "SUPPRESSED_SCOPE_OVERRIDE"}, {"L", "SUPPRESSED_SCOPE_OVERRIDE"}}));
  EXPECT_EQ(d[0].outcomes[0].candidate.scope_mode, "team");
  EXPECT_EQ(d[0].outcomes[1].candidate.scope_mode, "league");
  ASSERT_TRUE(d[1].winner);
  EXPECT_EQ(d[1].winner->direction, "H");
  // The input keeps its default sequence of -1 and its empty group key, so the call works on its
  // own copies of the candidates.
  EXPECT_EQ(input[0].sequence, -1);
  EXPECT_EQ(input[0].group_key, "");
  EXPECT_EQ(d[0].winner->rule, input[0].rule);  // shared, not copied

  // With no scope at all the mode is "all"; a scope that is not an object ranks lowest at 1; an
  // empty input gives no decisions.
  EXPECT_EQ(e::_rule_scope_mode(Json::object()), "all");
  EXPECT_EQ(e::rule_scope_priority(Json{{"scope", "x"}}), 1);
  EXPECT_TRUE(e::resolve_cross_rule_candidates({}).empty());
}

// A candidate with no game, or with a rule that is not a JSON object, makes the whole call throw
// invalid_argument, even when a valid candidate comes before it.
TEST(Arbitration, ACandidateWithoutRuleOrGameStopsTheCall) {
  e::CrossRuleCandidate no_game = candidate(rule("A", "all", "O"));
  no_game.game.reset();
  e::CrossRuleCandidate no_rule = candidate(rule("B", "all", "O"));
  no_rule.rule = std::make_shared<const Json>("x");
  for (const auto& bad : {no_game, no_rule}) {
    try {
      e::resolve_cross_rule_candidates({candidate(rule("C", "all", "O")), bad});
      ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "cross-rule candidate requires rule and game objects");
    }
  }
}

}  // namespace
}  // namespace qiv::test
