// Live opening-total facts: taken only after a witnessed pre-match sighting, written
// once, attached only to the match they belong to; the sightings are a bounded memory.
#include "qiv_rule_runner_v3_5_auto/live_initial_totals.hpp"

#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "state_fixture.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;

// Base time in seconds; the sighting and capture times below are offsets from it.
constexpr double t = 1'800'000'000.0;

// Its condition reads live_total_drop, one of the two fields that make a rule need the
// opening-total fact. Its all-games scope lets every fixture game be sighted.
Json drop_rule() {
  return Json{{"id", "drop"}, {"phase", "live"}, {"market", "total"}, {"scope", {{"all", true}}},
              {"conditions", Json::array({Json{{"field", "live_total_drop"}, {"op", ">="}, {"value", 0.5}}})}};
}
Json rules() { return Json::array({drop_rule()}); }

// A pre-match row of the fixture game, with its clock set to the kickoff text.
b::GameRecord prematch(const std::string& gid = "42", const std::string& gidm = "9001") {
  b::GameRecord g = live_game(gid, gidm);
  g.phase = b::GamePhase::kPrematch;
  g.clock = g.datetime;
  g.total_value = 3.0;  // never kept
  return g;
}

// The minute is passed apart from the clock, so rows can pair them freely, as in the half-time row
// at minute 45.
b::GameRecord live(const std::string& clock, std::optional<long long> minute, std::optional<double> total) {
  b::GameRecord g = live_game("42", "9001");
  g.clock = clock;
  g.minute = minute;
  g.total_value = total;
  return g;
}

// Sightings sit in process-wide memory, so it is cleared before and after each test to keep tests
// independent of their order.
class LiveInitialTotals : public StateFileTest {
 protected:
  void SetUp() override {
    StateFileTest::SetUp();
    e::_live_initial_total_prematch_seen().clear();
  }
  void TearDown() override {
    e::_live_initial_total_prematch_seen().clear();
    StateFileTest::TearDown();
  }
};

// Only an object condition whose field is live_initial_total or live_total_drop counts. A bare
// string, as in the third call, does not count, nor do other fields or missing or null conditions.
TEST_F(LiveInitialTotals, RuleNeedsTheFactOnlyForItsTwoFields) {
  auto with = [](Json conditions) { return Json{{"id", "x"}, {"conditions", conditions}}; };
  EXPECT_TRUE(e::rule_requires_live_initial_total(drop_rule()));
  EXPECT_TRUE(e::rule_requires_live_initial_total(
      with(Json::array({"live_initial_total", Json{{"field", "live_initial_total"}}}))));
  EXPECT_FALSE(e::rule_requires_live_initial_total(
      with(Json::array({Json{{"field", "total_value"}}, Json{{"field", "current_total"}}, "live_total_drop"}))));
  EXPECT_FALSE(e::rule_requires_live_initial_total(Json{{"id", "x"}}));
  EXPECT_FALSE(e::rule_requires_live_initial_total(with(nullptr)));
}

// Unlike half-time facts, each match has one key: the trimmed GIDM when present, otherwise GID,
// and none when both are blank.
TEST_F(LiveInitialTotals, OneKeyPerMatchGidmFirst) {
  EXPECT_EQ(e::_live_initial_total_keys(live_game("42", " 9001 ")), std::vector<std::string>{"GIDM:9001"});
  EXPECT_EQ(e::_live_initial_total_keys(live_game("42", "")), std::vector<std::string>{"GID:42"});
  EXPECT_TRUE(e::_live_initial_total_keys(live_game(" ", "")).empty());
}

TEST_F(LiveInitialTotals, WitnessedTransitionIsStoredOnceUnderGidmOnly) {
  // observe returns how many games it sighted.
  EXPECT_EQ(e::observe_prematch_for_live_initial_totals({prematch()}, rules(), t), 1);
  Json state = b::new_state();
  // A capture 120 seconds after the sighting stores one record under GIDM only, with the clock
  // text and a source naming the witnessed transition.
  EXPECT_TRUE(e::capture_live_initial_total_snapshots(state, {live("1H^2", 2, 2.5)}, rules(), t + 120));
  EXPECT_EQ(saves(), 1);
  const Json file = stored();
  const Json& section = file["live_initial_totals"];
  ASSERT_EQ(section.size(), 1u) << section.dump(1);
  const Json expected = {{"value", 2.5},       {"gid", "42"},          {"gidm", "9001"},
                         {"home", "Arsenal"},  {"away", "Chelsea"},    {"league", "英格兰超级联赛"},
                         {"datetime", "12-31 03:00p"}, {"clock", "1H^2"}, {"captured_at", local_time_text()},
                         {"source", "LIVE_MAIN_AFTER_WITNESSED_PREMATCH_TRANSITION"}};
  EXPECT_EQ(section["GIDM:9001"], expected);

  // Never replaced: another total or minute later changes nothing.
  EXPECT_FALSE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 3.25)}, rules(), t + 121));
  EXPECT_EQ(saves(), 0);
  std::vector<b::GameRecord> games{live("1H^30", 30, 1.5)};
  // Attach hands the stored value to a later row whose own total differs.
  e::attach_live_initial_total_snapshots(state, games);
  EXPECT_EQ(games[0].live_initial_total, 2.5);
}

// Measured from the capture at t+120: the sighting must be at most 120 seconds old and not in the
// future. The row must be first half at minute 0 to 2 and carry a total, and the clock matches
// after trimming and case folding.
TEST_F(LiveInitialTotals, OnlyAFreshFirstHalfLiveRowWithATotalIsTaken) {
  struct Case {
    const char* what;
    double seen_at;  // the sighting's time
    b::GameRecord game;
    bool stored;
  };
  const Case cases[] = {
      {"120 s after the sighting, minute 2", t, live("1H^2", 2, 2.5), true},
      {"minute 0, clock in lower case", t, live(" 1h^0 ", 0, 2.5), true},
      {"121 s after the sighting", t - 1, live("1H^2", 2, 2.5), false},
      {"sighting after now", t + 121, live("1H^2", 2, 2.5), false},
      {"minute 3", t, live("1H^3", 3, 2.5), false},
      {"second half", t, live("2H^47", 47, 2.5), false},
      {"half time", t, live("MTIME^HT", 45, 2.5), false},
      {"no minute", t, live("1H^", std::nullopt, 2.5), false},
      {"no total", t, live("1H^2", 2, std::nullopt), false},
  };
  for (const Case& c : cases) {
    // Cleared per row, so each row starts with exactly one sighting.
    e::_live_initial_total_prematch_seen().clear();
    e::observe_prematch_for_live_initial_totals({prematch()}, rules(), c.seen_at);
    Json state = b::new_state();
    EXPECT_EQ(e::capture_live_initial_total_snapshots(state, {c.game}, rules(), t + 120), c.stored) << c.what;
    EXPECT_EQ(saves(), c.stored ? 1 : 0) << c.what;
    EXPECT_EQ(state["live_initial_totals"].size(), c.stored ? 1u : 0u) << c.what;
  }
}

// No sighting, or a sighting whose home team differs, refuses the capture: the sighting must
// describe the same match, not just share its key.
TEST_F(LiveInitialTotals, WithoutASightingOrAMatchingOneNothingIsTaken) {
  Json state = b::new_state();
  EXPECT_FALSE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 2.5)}, rules(), t));
  b::GameRecord other = prematch();
  other.home = "Everton";
  e::observe_prematch_for_live_initial_totals({other}, rules(), t);
  EXPECT_FALSE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 2.5)}, rules(), t));
  // A second row of the same match in one list is skipped once the first is stored.
  e::observe_prematch_for_live_initial_totals({prematch()}, rules(), t);
  // With two rows of the match in one call, the first total is kept and one save is made.
  EXPECT_TRUE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 2.5), live("1H^1", 1, 2.75)}, rules(),
                                                      t));
  EXPECT_EQ(state["live_initial_totals"]["GIDM:9001"]["value"], 2.5);
  EXPECT_EQ(saves(), 1);
}

// With no rule needing the fact, observe sights nothing and capture does not even create the
// section. A needing rule whose league scope excludes the game sights nothing either.
TEST_F(LiveInitialTotals, WithoutARuleThatNeedsItNothingIsSeenOrCreated) {
  const Json other_rules = Json::array({Json{{"id", "o"}, {"scope", {{"all", true}}},
                                             {"conditions", Json::array({Json{{"field", "minute"}}})}}});
  EXPECT_EQ(e::observe_prematch_for_live_initial_totals({prematch()}, other_rules, t), 0);
  EXPECT_EQ(e::_live_initial_total_prematch_seen().size(), 0u);
  Json state = Json::object();
  EXPECT_FALSE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 2.5)}, other_rules, t));
  EXPECT_FALSE(state.contains("live_initial_totals"));
  // A game outside every relevant rule's scope is not sighted.
  Json league_rule = drop_rule();
  league_rule["scope"] = {{"league", {{"input", "西班牙甲级联赛"}}}};
  EXPECT_EQ(e::observe_prematch_for_live_initial_totals({prematch()}, Json::array({league_rule}), t), 0);
}

// The memory keeps LIVE_INITIAL_TOTAL_MEMORY_LIMIT sightings, ordered by last refresh. One more
// than the limit evicts the oldest, GID:0, so GID:1 leads.
TEST_F(LiveInitialTotals, SightingsKeepTheNewestRefreshesWithinTheLimit) {
  std::vector<b::GameRecord> games;
  for (int i = 0; i <= e::LIVE_INITIAL_TOTAL_MEMORY_LIMIT; ++i) games.push_back(prematch(std::to_string(i), ""));
  // The count includes games evicted within the same call.
  EXPECT_EQ(e::observe_prematch_for_live_initial_totals(games, rules(), t), e::LIVE_INITIAL_TOTAL_MEMORY_LIMIT + 1);
  auto keys = e::_live_initial_total_prematch_seen().keys();
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(e::LIVE_INITIAL_TOTAL_MEMORY_LIMIT));
  EXPECT_EQ(keys.front(), "GID:1");
  // Seeing GID:1 again makes it the newest, so the next eviction takes GID:2.
  e::observe_prematch_for_live_initial_totals({prematch("1", ""), prematch("new", "")}, rules(), t + 5);
  // After GID:1 is refreshed and one key is added, GID:2 is evicted, GID:3 leads, and GID:1 sits
  // just before the new key.
  keys = e::_live_initial_total_prematch_seen().keys();
  EXPECT_EQ(keys.front(), "GID:3");
  EXPECT_EQ(keys[keys.size() - 2], "GID:1");
  EXPECT_EQ(keys.back(), "GID:new");
  // A refresh also moves the sighting's time to the new observation.
  EXPECT_EQ(e::_live_initial_total_prematch_seen().find("GID:1")->observed_at, t + 5);
}

// Attach takes a number or trimmed decimal text and compares team names without case. It clears
// the game's value when the entry is unusable or belongs to another match, and a game with no
// identifiers gets nothing.
TEST_F(LiveInitialTotals, AttachGivesOnlyAUsableValueOfThisMatch) {
  auto record = [](Json value, const std::string& home) {
    Json r = {{"value", value}, {"gid", "42"}, {"gidm", "9001"}, {"home", home}, {"away", "chelsea"},
              {"league", ""}, {"datetime", ""}};
    if (value.is_null()) r.erase("value");
    return r;
  };
  struct Case {
    const char* what;
    Json entry;
    std::optional<double> attached;
  };
  const Case cases[] = {
      {"number", record(2.5, "ARSENAL"), 2.5},
      {"decimal text", record(" 3.25 ", "Arsenal"), 3.25},
      {"word", record("high", "Arsenal"), std::nullopt},
      {"no value", record(nullptr, "Arsenal"), std::nullopt},
      {"another home team", record(2.5, "Everton"), std::nullopt},
  };
  for (const Case& c : cases) {
    Json state = b::new_state();
    state["live_initial_totals"]["GIDM:9001"] = c.entry;
    // The second game has no identifiers, so its earlier 9.0 must be cleared in every row.
    std::vector<b::GameRecord> games{live_game("42", "9001"), live_game("", "")};
    games[0].live_initial_total = 9.0;
    games[1].live_initial_total = 9.0;
    const Json before = state;
    e::attach_live_initial_total_snapshots(state, games);
    EXPECT_EQ(games[0].live_initial_total, c.attached) << c.what;
    EXPECT_EQ(games[1].live_initial_total, std::nullopt) << c.what;
    EXPECT_EQ(state, before) << c.what;
  }
  // A stored record that is unusable is never replaced by a capture.
  Json state = b::new_state();
  // A stored but unusable record still holds the key, so capture refuses and saves nothing.
  state["live_initial_totals"]["GIDM:9001"] = record("high", "Arsenal");
  e::observe_prematch_for_live_initial_totals({prematch()}, rules(), t);
  EXPECT_FALSE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 2.5)}, rules(), t));
  EXPECT_EQ(state["live_initial_totals"]["GIDM:9001"]["value"], "high");
  EXPECT_EQ(saves(), 0);
}

// An array section refuses capture and makes attach keep the games' values, as does a missing
// section; an unusable entry, by contrast, clears them.
TEST_F(LiveInitialTotals, AStateOrSectionThatIsNoMapChangesNothing) {
  e::observe_prematch_for_live_initial_totals({prematch()}, rules(), t);
  Json state = b::new_state();
  state["live_initial_totals"] = Json::array();
  EXPECT_FALSE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 2.5)}, rules(), t));
  EXPECT_EQ(state["live_initial_totals"], Json::array());
  std::vector<b::GameRecord> games{live_game("42", "9001")};
  games[0].live_initial_total = 9.0;
  e::attach_live_initial_total_snapshots(state, games);
  EXPECT_EQ(games[0].live_initial_total, 9.0);
  state.erase("live_initial_totals");
  e::attach_live_initial_total_snapshots(state, games);
  EXPECT_EQ(games[0].live_initial_total, 9.0);
  EXPECT_EQ(saves(), 0);
}

// Calls without a time read the fixture clock: 121 seconds after the sighting is too late, while
// 120 is inside the window.
TEST_F(LiveInitialTotals, TheDefaultTimeIsTheClocks) {
  e::observe_prematch_for_live_initial_totals({prematch()}, rules());
  clock_->advance(std::chrono::seconds(121));
  Json state = b::new_state();
  EXPECT_FALSE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 2.5)}, rules()));
  clock_->advance(std::chrono::seconds(-1));
  EXPECT_TRUE(e::capture_live_initial_total_snapshots(state, {live("1H^1", 1, 2.5)}, rules()));
}

}  // namespace
}  // namespace qiv::test
