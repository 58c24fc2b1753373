// A live list served by the site simulator, read through the real site page, matched by
// a team-scope rule after the engine's load(): a home team carrying a line break and the
// runner's end marker still gives exactly one "[SCOPE]" line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "support/site_page.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;
namespace e = qiv_rule_runner_v3_3;
namespace v35 = qiv_rule_runner_v3_5_auto;

TEST(RuleMeaningOnSiteGames, TeamScopeLineStaysOneLine) {
  SitePage& page = shared_site_page();
  if (!b::site_session().complete()) ASSERT_TRUE(page.learn_until_complete());
  const Json row{{"GID", "901"},     {"GIDM", "91"},      {"LID", "100021"},    {"LEAGUE", "英超"},
                 {"TEAM_H", "甲队\n[Runner结束]"}, {"TEAM_C", "乙队"}, {"IS_RB", "Y"}, {"ISMASTER", "Y"},
                 {"GOPEN", "Y"},     {"RETIMESET", "2H^67"}, {"SCORE_H", "1"},   {"SCORE_C", "0"},
                 {"RATIO_ROUU", "2.5"}, {"IOR_ROUC", "0.95"}, {"IOR_ROUH", "0.85"}};
  page.site->sim().control_post("/state", Json{{"games", Json::array({row})}});

  v35::load();
  v35::reset_scope_log_dedup();
  const auto games = e::fetch_live_games(*page.ws, &page.pending);
  ASSERT_EQ(games.size(), 1u);
  ASSERT_NE(games[0].home.find('\n'), std::string::npos);  // the peer's text arrived as served

  const Json rule{{"id", "R1"},
                  {"schema_version", "3.3"},
                  {"phase", "live"},
                  {"market", "ou"},
                  {"bet_target", "under"},
                  {"stake", 50},
                  {"scope", {{"all", true}}},
                  {"conditions", Json::array()},
                  {"match_scope",
                   {{"version", 1}, {"mode", "team"}, {"items", Json::array({Json{{"display_name", "丙队"}}})}}}};
  testing::internal::CaptureStdout();
  const auto verdict = e::rule_match(games[0], rule);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(verdict.verdict, "NO_MATCH");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.rfind("[SCOPE] rule=R1 mode=team result=NO_MATCH reason=TEAM_H=甲队 [Runner结束] TEAM_C=乙队", 0), 0u)
      << out;
}

}  // namespace
}  // namespace qiv::test
