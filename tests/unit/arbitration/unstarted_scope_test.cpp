// Unstarted-scope snapshots: captured once per rule from the pre-match list, never
// widened, and the check by gid, gidm or name keys.
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "qiv_rule_runner_v3_5_auto/unstarted_scope.hpp"
#include "support/state_file_test.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using qiv_rule_runner_v3_3::GameRecord;

// Builds a pre-match game in league "英超" at a fixed kickoff, with the ids and team names the tests
// vary.
GameRecord prematch(const char* gid, const char* gidm, const char* lid, const char* home, const char* away) {
  GameRecord g;
  g.phase = qiv_rule_runner_v3_3::GamePhase::kPrematch;
  g.gid = gid;
  g.gidm = gidm;
  g.lid = lid;
  g.league = "英超";
  g.home = home;
  g.away = away;
  g.datetime = "06-10 07:30p";
  return g;
}

// A league-scoped rule flagged unstarted_at_activation, so its matches are fixed by a snapshot at
// activation.
Json flagged_rule(const char* id, const char* name) {
  return Json{{"id", id},
              {"name", name},
              {"scope", {{"league", {{"input", "英超"}, {"lid", "100021"}}}, {"unstarted_at_activation", true}}}};
}

class UnstartedScope : public StateFileTest {
 protected:
  void SetUp() override {
    e::load();  // before the state path of the test is set
    StateFileTest::SetUp();
    state_ = qiv_rule_runner_v3_3::new_state();
  }
  Json state_;
  std::vector<GameRecord> games_ = {prematch("701", "91", "100021", "Man City", "Arsenal"),
                                    prematch("702", "92", "100034", "A", "B"),
                                    prematch("703", "93", "100021", "C", "D")};
};

// Only the flagged rule gets a snapshot, under "UNSTARTED_SCOPE:<id>", which holds the two
// pre-match games with lid 100021, each stored with gid, gidm, names and kickoff.
TEST_F(UnstartedScope, CapturedOnceAndNeverWidened) {
  const Json rules = Json::array({flagged_rule("R1", "今天未开赛 英超"), Json{{"id", "R0"}, {"scope", {{"all", true}}}}});
  std::string out = printed([&] { EXPECT_TRUE(e::capture_unstarted_scope_snapshots(state_, games_, rules)); });
  EXPECT_EQ(out, "[未开赛快照] 今天未开赛 英超 | 已锁定 2 场当时尚未开赛的比赛\n");
  const Json snapshot = reload()["snapshots"]["UNSTARTED_SCOPE:R1"];
  EXPECT_EQ(snapshot["kind"], "unstarted_scope");
  EXPECT_EQ(snapshot["rule_id"], "R1");
  ASSERT_EQ(snapshot["matches"].size(), 2u);
  EXPECT_EQ(snapshot["matches"][0], (Json{{"gid", "701"}, {"gidm", "91"}, {"home", "Man City"}, {"away", "Arsenal"},
                                         {"datetime", "06-10 07:30p"}}));
  EXPECT_FALSE(reload()["snapshots"].contains("UNSTARTED_SCOPE:R0"));

  const std::string bytes = state_bytes();
  games_.push_back(prematch("704", "94", "100021", "E", "F"));
  // A second capture with a new matching game returns false, prints nothing and leaves the file
  // bytes the same, so the snapshot is never widened.
  out = printed([&] { EXPECT_FALSE(e::capture_unstarted_scope_snapshots(state_, games_, rules)); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(state_bytes(), bytes);
}

// An unflagged rule always matches, and a flagged rule matches nothing until its snapshot exists.
TEST_F(UnstartedScope, TheCheck) {
  const Json rule = flagged_rule("R1", "x");
  const Json plain = Json{{"id", "R9"}, {"scope", {{"all", true}}}};
  EXPECT_TRUE(e::unstarted_scope_matches(state_, games_[1], plain));
  EXPECT_FALSE(e::unstarted_scope_matches(state_, games_[0], rule));  // not captured yet
  printed([&] { e::capture_unstarted_scope_snapshots(state_, games_, Json::array({rule})); });

  GameRecord live = games_[0];
  live.phase = qiv_rule_runner_v3_3::GamePhase::kLive;
  struct Case {
    const char* name;
    GameRecord game;
    bool ok;
  } cases[] = {
      {"same gid", live, true},
      {"gid changed, gidm kept", prematch("801", "91", "100021", "x", "y"), true},
      {"both ids changed, same name keys", prematch("802", "99", "100021", " man-city ", "ARSENAL"), true},
      {"names swapped", prematch("803", "98", "100021", "Arsenal", "Man City"), false},
      {"not in the list", games_[1], false},
      {"a later game", prematch("704", "94", "100021", "E", "F"), false},
      {"empty gid never matches on gid", prematch("", "", "100021", "P", "Q"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(e::unstarted_scope_matches(state_, c.game, rule), c.ok) << c.name;
}

// Each flagged rule gets a snapshot even from an empty list, and with zero matches that snapshot
// then rejects every later game.
TEST_F(UnstartedScope, AnEmptyListStillFixesTheSnapshot) {
  const Json rules = Json::array({flagged_rule("R1", "一"), flagged_rule("R2", "二")});
  const std::string out = printed([&] { EXPECT_TRUE(e::capture_unstarted_scope_snapshots(state_, {}, rules)); });
  EXPECT_EQ(out, "[未开赛快照] 一 | 已锁定 0 场当时尚未开赛的比赛\n[未开赛快照] 二 | 已锁定 0 场当时尚未开赛的比赛\n");
  EXPECT_FALSE(e::unstarted_scope_matches(state_, games_[0], rules[0]));
}

}  // namespace
}  // namespace qiv::test
