/*
 * Drives the recorder that appends one JSON line per qualifying observation of the single target
 * rule to RULE_DIAG.log. The RuleDiag fixture gives a RuleDiagRecorder a temporary log path and a
 * FakeClock. observe sends target_rule with a synthetic live game through emit, and log_lines
 * reads the file back. Tests cover which games qualify, the fixed key order, per-game throttling,
 * the bounded memory of games, derived pass and skip fields, load lines, the engine-wide recorder,
 * and silence when the log folder cannot be made.
 */
#include "qiv_rule_runner_v3_5_auto/rule_diag.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/engine_layout.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/json_bounded.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace b = qiv_rule_runner_v3_3;
namespace e = qiv_rule_runner_v3_5_auto;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The only rule the recorder reports on; emit for any other rule returns false and creates no
// file.
const std::string kTarget(e::RULE_DIAG_TARGET_RULE_ID);

// The observed rule: live under, minutes 45 to 69, 0:0, line drop and under odds.
Json target_rule(const Json& extra = Json::object()) {
  // Two conditions, so the trace for this rule has two entries. extra is merged over the rule,
  // which LoadLines uses to change the target's content.
  Json rule = valid_rule(kTarget, "total", "U",
                         {{"conditions", Json::array({Json{{"field", "live_total_drop"}, {"op", ">="}, {"value", 1}},
                                                      Json{{"field", "under_odds"}, {"op", ">="}, {"value", 0.85}}})}});
  rule.update(extra);
  return rule;
}

// A live game whose initial total 3.5 and current total 2.5 give a live_total_drop of 1.0, with
// under_odds 0.9 above the rule's 0.85. Tests pass distinct gids when throttling must not hide a
// line.
b::GameRecord game(long long minute, long long score_h = 0, long long score_c = 0, std::string gid = "8001") {
  b::GameRecord g;
  g.gid = std::move(gid);
  g.gidm = "7001";
  g.league = "英超";
  g.home = "甲";
  g.away = "乙";
  g.phase = b::GamePhase::kLive;
  g.minute = minute;
  g.score_h = score_h;
  g.score_c = score_c;
  g.total_value = 2.5;
  g.live_initial_total = 3.5;
  g.over_odds = 0.95;
  g.under_odds = 0.9;
  return g;
}

// One condition-trace entry, whose true, false or null verdict drives the pass fields and skip
// reasons below.
Json trace_entry(const char* field, const char* op, const Json& verdict, const Json& actual = nullptr) {
  return Json{{"field", field}, {"op", op}, {"value", 1}, {"min", nullptr}, {"max", nullptr},
              {"actual", actual}, {"verdict", verdict}};
}

std::vector<Json> log_lines(const fs::path& path) {
  std::vector<Json> out;
  const std::string text = read_all(path);
  // Lines must end in a bare LF, with no CR anywhere in the file. The empty piece after the final
  // newline is skipped, and every other line must parse, because the result is dereferenced.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  for (const std::string& line : qiv::text::split(text, "\n"))
    if (!line.empty()) out.push_back(*json::parse_bounded(line));
  return out;
}

class RuleDiag : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so dir_ and clock_ exist before path_ and recorder_
  // use them.
  RuleDiag() : path_(dir_ / "logs" / "RULE_DIAG.log"), recorder_(path_, &clock_) {}

  bool observe(const b::GameRecord& g, const std::string& status = "NO_MATCH", const Json& trace = nullptr,
               const e::RuleDiagOptions& options = {}) {
    return recorder_.emit(target_rule(), g, status, "reason", trace, options);
  }
  std::vector<Json> lines() const { return log_lines(path_); }

  TempDir dir_;
  FakeClock clock_;
  fs::path path_;
  e::RuleDiagRecorder recorder_;
};

TEST_F(RuleDiag, TargetRule) {
  // A rule counts as the target when rule_id matches and id is absent or empty. A non-empty id
  // other than the target wins over rule_id, and null is no rule.
  EXPECT_TRUE(e::_is_target_rule_diag(Json{{"rule_id", kTarget}}));
  EXPECT_TRUE(e::_is_target_rule_diag(Json{{"id", ""}, {"rule_id", kTarget}}));
  EXPECT_FALSE(e::_is_target_rule_diag(Json{{"id", "R1"}, {"rule_id", kTarget}}));
  EXPECT_FALSE(e::_is_target_rule_diag(nullptr));
  EXPECT_FALSE(recorder_.emit(valid_rule("R1"), game(50), "NO_MATCH", "x"));
  EXPECT_FALSE(fs::exists(path_));
}

// With no current_total entry in the trace, current_total_pass is UNKNOWN. wall_time supplies the
// time field, bet_attempted defaults to false, and a MATCH status becomes the skip_reason MATCH.
TEST_F(RuleDiag, OneLineWithTwentyOneKeys) {
  const Json trace = Json::array({trace_entry("live_total_drop", ">=", true, 1.0), trace_entry("under_odds", ">=", true, 0.9)});
  e::RuleDiagOptions options;
  options.wall_time = "2026-12-17T10:00:00+08:00";
  ASSERT_TRUE(observe(game(45), "MATCH", trace, options));
  EXPECT_EQ(read_all(path_),
            "{\"time\":\"2026-12-17T10:00:00+08:00\",\"rule_id\":\"买小球_1792258921\",\"gid\":\"8001\","
            "\"gidm\":\"7001\",\"league\":\"英超\",\"home\":\"甲\",\"away\":\"乙\",\"minute\":45,\"score\":\"0:0\","
            "\"live_initial_total\":3.5,\"current_total\":2.5,\"live_total_drop\":1.0,\"under_odds\":0.9,"
            "\"minute_pass\":true,\"score_pass\":true,\"current_total_pass\":\"UNKNOWN\",\"drop_pass\":true,"
            "\"odds_pass\":true,\"final_match\":true,\"bet_attempted\":false,\"skip_reason\":\"MATCH\"}\n");
}

TEST_F(RuleDiag, LiveGoallessGamesFromMinute45Before70) {
  // Minutes 44 and 70 fall outside and write nothing. Each minute uses its own gid, so the
  // per-game throttle cannot hide the 69.
  for (long long minute : {44, 45, 69, 70}) observe(game(minute, 0, 0, "g" + std::to_string(minute)));
  const auto written = lines();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].at("minute"), 45);
  EXPECT_EQ(written[1].at("minute"), 69);
  const std::vector<std::string> keys = {
      "time", "rule_id", "gid", "gidm", "league", "home", "away", "minute", "score", "live_initial_total",
      "current_total", "live_total_drop", "under_odds", "minute_pass", "score_pass", "current_total_pass",
      "drop_pass", "odds_pass", "final_match", "bet_attempted", "skip_reason"};
  std::vector<std::string> got;
  for (auto it = written[0].begin(); it != written[0].end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, keys);
  EXPECT_TRUE(std::regex_match(written[0].at("time").get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));

  b::GameRecord prematch = game(50);
  prematch.phase = b::GamePhase::kPrematch;
  b::GameRecord no_minute = game(50);
  no_minute.minute.reset();
  // A goal for either side, the prematch phase or a missing minute each write nothing.
  for (const b::GameRecord& g : {game(50, 1, 0), game(50, 0, 1), prematch, no_minute}) EXPECT_FALSE(observe(g));
  EXPECT_EQ(lines().size(), 2u);
}

// The window is per game and counts from the last written line. The attempt 20 s in neither writes
// nor restarts it, so 31 s in writes again. A changed field such as under_odds, or another gid, is
// written at once, and the engine test shows that 29 s is suppressed while 30 s writes.
TEST_F(RuleDiag, ThrottlePerGameOnTheMonotonicClock) {
  EXPECT_TRUE(observe(game(50)));
  clock_.advance(10s);
  EXPECT_FALSE(observe(game(50)));  // same observation 10 s later
  clock_.advance(10s);
  EXPECT_FALSE(observe(game(50)));  // suppressed: does not move the window
  clock_.advance(11s);
  EXPECT_TRUE(observe(game(50)));  // 31 s after the last line
  clock_.advance(1s);
  b::GameRecord changed = game(50);
  changed.under_odds = 0.95;
  EXPECT_TRUE(observe(changed));  // a changed observation at once
  EXPECT_TRUE(observe(game(50, 0, 0, "other game")));
  EXPECT_EQ(lines().size(), 4u);

  // An explicit clock reading replaces the clock.
  e::RuleDiagOptions at;
  // An explicit now_monotonic is used instead of the fake clock, so a reading far ahead lets the
  // just-written observation through.
  at.now_monotonic = 1e9;
  EXPECT_TRUE(observe(changed, "NO_MATCH", nullptr, at));
}

TEST_F(RuleDiag, OldestGameIsForgotten) {
  // Writes RULE_DIAG_CACHE_MAX + 1 distinct games, and the memory holds to the limit by dropping
  // the oldest, gid 0.
  for (int i = 0; i <= e::RULE_DIAG_CACHE_MAX; ++i) ASSERT_TRUE(observe(game(50, 0, 0, std::to_string(i))));
  EXPECT_EQ(recorder_.remembered_games(), static_cast<size_t>(e::RULE_DIAG_CACHE_MAX));
  EXPECT_TRUE(observe(game(50, 0, 0, "0")));                                   // forgotten: written again
  EXPECT_FALSE(observe(game(50, 0, 0, std::to_string(e::RULE_DIAG_CACHE_MAX))));  // still known
}

TEST_F(RuleDiag, PassValuesAndSkipReasons) {
  const Json t = true, f = false, n = nullptr;
  // For the listed fields, no trace gives UNKNOWN, and any false verdict gives false even beside a
  // null. Otherwise a null gives UNKNOWN even beside a true, and a truthy non-boolean verdict such
  // as "yes" counts as true.
  EXPECT_EQ(e::_rule_diag_condition_pass(nullptr, {"under_odds"}), "UNKNOWN");
  EXPECT_EQ(e::_rule_diag_condition_pass(Json::array({trace_entry("under_odds", ">=", f), trace_entry("under_odds", ">=", n)}),
                                         {"under_odds"}),
            false);
  EXPECT_EQ(e::_rule_diag_condition_pass(Json::array({trace_entry("total_value", "<=", t), trace_entry("current_total", ">=", n)}),
                                         {"current_total", "total_value"}),
            "UNKNOWN");
  EXPECT_EQ(e::_rule_diag_condition_pass(Json::array({trace_entry("under_odds", ">=", "yes")}), {"under_odds"}), true);

  b::GameRecord without_initial = game(50);
  without_initial.live_initial_total.reset();
  struct Case {
    const char* status;
    Json trace;
    const b::GameRecord* g;
    const char* expected;
  };
  const b::GameRecord with_initial = game(50);
  // A MATCH status keeps MATCH whatever the trace holds, and a false current_total entry gives
  // CURRENT_TOTAL_MISMATCH ahead of a null total_value. A drop check that did not pass names the
  // missing initial total when the game lacks it; otherwise a null drop reads as
  // CURRENT_TOTAL_UNKNOWN and a false one as DROP_MISMATCH. A failed under_odds check is TOO_LOW
  // for >=, TOO_HIGH for <, MISMATCH for other ops and UNKNOWN when null.
  const Case cases[] = {
      {"MATCH", Json::array({trace_entry("current_total", ">=", f)}), &with_initial, "MATCH"},
      {"NO_MATCH", Json::array({trace_entry("total_value", ">=", n), trace_entry("current_total", ">=", f)}),
       &with_initial, "CURRENT_TOTAL_MISMATCH"},
      {"UNKNOWN", Json::array({trace_entry("current_total", ">=", n)}), &with_initial, "CURRENT_TOTAL_UNKNOWN"},
      {"NO_MATCH", Json::array({trace_entry("live_total_drop", ">=", f), trace_entry("live_total_drop", ">=", n)}),
       &without_initial, "LIVE_INITIAL_TOTAL_UNKNOWN"},
      {"NO_MATCH", Json::array({trace_entry("live_total_drop", ">=", n)}), &with_initial, "CURRENT_TOTAL_UNKNOWN"},
      {"NO_MATCH", Json::array({trace_entry("live_total_drop", ">=", f)}), &with_initial, "DROP_MISMATCH"},
      {"NO_MATCH", Json::array({trace_entry("under_odds", ">=", t), trace_entry("under_odds", ">=", f)}), &with_initial,
       "UNDER_ODDS_TOO_LOW"},
      {"NO_MATCH", Json::array({trace_entry("under_odds", "<", f), trace_entry("under_odds", ">=", n)}), &with_initial,
       "UNDER_ODDS_TOO_HIGH"},
      {"NO_MATCH", Json::array({trace_entry("under_odds", "between", f)}), &with_initial, "UNDER_ODDS_MISMATCH"},
      {"NO_MATCH", Json::array({trace_entry("under_odds", ">=", n)}), &with_initial, "UNDER_ODDS_UNKNOWN"},
      {"UNKNOWN", Json::array(), &with_initial, "MATCH_DATA_UNKNOWN"},
      {"NO_MATCH", nullptr, &with_initial, "RULE_NO_MATCH"},
  };
  for (const Case& c : cases) EXPECT_EQ(e::_rule_diag_skip_reason(*c.g, c.status, c.trace), c.expected) << c.expected;
}

TEST_F(RuleDiag, ValuesAndOverrides) {
  // A missing initial total makes both it and the derived drop UNKNOWN in the line.
  b::GameRecord no_initial = game(50);
  no_initial.live_initial_total.reset();
  observe(no_initial);
  e::RuleDiagOptions options;
  options.value_overrides = {{"under_odds", nullptr}, {"live_total_drop", nullptr}};
  options.pass_overrides = {{"odds_pass", false}};
  options.final_match = false;
  options.bet_attempted = true;
  options.skip_reason = "FINAL_RECHECK_FAILED";
  // game(51) differs from the line just written for gid 8001, so it is not throttled. The pass
  // override, final_match, bet_attempted and skip_reason are written as given, and a null value
  // override for under_odds writes UNKNOWN.
  observe(game(51), "MATCH", Json::array({trace_entry("under_odds", ">=", true)}), options);
  const auto written = lines();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].at("live_initial_total"), "UNKNOWN");
  EXPECT_EQ(written[0].at("live_total_drop"), "UNKNOWN");
  EXPECT_EQ(written[1].at("under_odds"), "UNKNOWN");
  EXPECT_EQ(written[1].at("live_total_drop"), 1.0);  // computed from 3.5 and 2.5
  EXPECT_EQ(written[1].at("odds_pass"), false);
  EXPECT_EQ(written[1].at("final_match"), false);
  EXPECT_EQ(written[1].at("bet_attempted"), true);
  EXPECT_EQ(written[1].at("skip_reason"), "FINAL_RECHECK_FAILED");
}

// note_rules_loaded writes a four-key load line only when the rules hold the target and its
// content differs from the last one noted. The five lines are the startup load, the game, the
// changed load, the same game passing the throttle after that load, and the reload after a list
// without the target. Null rules write nothing.
TEST_F(RuleDiag, LoadLines) {
  const Json rules = Json::array({valid_rule("R1"), target_rule()});
  EXPECT_TRUE(recorder_.note_rules_loaded(rules, "startup"));
  EXPECT_FALSE(recorder_.note_rules_loaded(rules, "hot_reload"));
  ASSERT_TRUE(observe(game(50)));
  EXPECT_FALSE(observe(game(50)));

  // A changed target: a second load line, and the known game is written again at once.
  const Json changed = Json::array({target_rule({{"stake", 80}})});
  EXPECT_TRUE(recorder_.note_rules_loaded(changed, "hot_reload"));
  EXPECT_TRUE(observe(game(50)));
  // Without the target the fingerprint is forgotten: the same content loads again.
  EXPECT_FALSE(recorder_.note_rules_loaded(Json::array({valid_rule("R1")}), "hot_reload"));
  EXPECT_TRUE(recorder_.note_rules_loaded(changed, "hot_reload"));
  EXPECT_FALSE(recorder_.note_rules_loaded(nullptr, "hot_reload"));

  const auto written = lines();
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[0].at("load_source"), "startup");
  EXPECT_EQ(written[0].size(), 4u);
  EXPECT_EQ(written[0].at("rule_loaded"), true);
  EXPECT_EQ(written[2].at("load_source"), "hot_reload");
  EXPECT_EQ(written[4].at("rule_id"), kTarget);
}

// The observed rule's trace comes from the installed rule match; the verdict is the
// match's own, for the target and for any other rule.
TEST_F(RuleDiag, MatchWithTrace) {
  const b::GameRecord g = game(50);
  // _rule_match_with_diag gives the same verdict as rule_match and adds a condition trace only for
  // the target rule; other rules get a null trace.
  const auto target = e::_rule_match_with_diag(g, target_rule());
  EXPECT_EQ(target.verdict, b::rule_match(g, target_rule()));
  ASSERT_TRUE(target.trace.is_array());
  EXPECT_EQ(target.trace.size(), 2u);
  const auto other = e::_rule_match_with_diag(g, valid_rule("R1", "total", "U"));
  EXPECT_TRUE(other.trace.is_null());
  EXPECT_EQ(other.verdict, b::rule_match(g, valid_rule("R1", "total", "U")));
}

// The engine's own recorder writes RULE_DIAG.log in the log folder on the process clock.
TEST(EngineRuleDiag, WritesInTheLogFolderOnTheProcessClock) {
  auto fake = std::make_shared<FakeClock>();
  // Swaps the process-wide default clock for a fake one. The previous clock is put back at the
  // end, which still runs because EXPECT failures do not abort.
  const auto previous = set_default_clock(fake);
  const fs::path log = e::RULE_DIAG_PATH();
  fs::remove(log);
  EXPECT_EQ(log, qiv_app_paths::LOG_DIR() / "RULE_DIAG.log");
  EXPECT_TRUE(e::note_rule_diag_rules_loaded(Json::array({target_rule()}), "startup"));
  EXPECT_TRUE(e::_emit_rule_diag(target_rule(), game(60, 0, 0, "engine"), "NO_MATCH", "x"));
  // 29 s after the first line is still inside the window; one more second reaches 30 s and writes.
  fake->advance(29s);
  EXPECT_FALSE(e::_emit_rule_diag(target_rule(), game(60, 0, 0, "engine"), "NO_MATCH", "x"));
  fake->advance(1s);
  EXPECT_TRUE(e::_emit_rule_diag(target_rule(), game(60, 0, 0, "engine"), "NO_MATCH", "x"));
  EXPECT_EQ(log_lines(log).size(), 3u);
  set_default_clock(previous);
}

// A file where the log folder belongs: no line, nothing printed, the same decisions.
TEST(RuleDiagFailures, UnwritableLogFolderIsSilent) {
  TempDir dir;
  // Declared before env so it is destroyed after it, which means the paths are reloaded once the
  // environment variable is restored.
  struct ReloadAfter {
    ~ReloadAfter() { qiv_app_paths::reload_for_tests(); }
  } reload_after;
  ScopedEnv env;
  env.set("QIV_PC_USER_DATA_DIR", (dir / "data").string());
  qiv_app_paths::reload_for_tests();
  fs::create_directories(dir / "data");
  // A plain file where the log folder belongs, so the recorder cannot create its folder.
  write_all(qiv_app_paths::LOG_DIR(), "not a folder");
  e::RuleDiagRecorder recorder(qiv_app_paths::LOG_DIR() / "RULE_DIAG.log");
  const b::GameRecord g = game(50);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const auto decided = e::_rule_match_with_diag(g, target_rule());
  // Even when fed the real verdict and trace, emit returns false. Nothing is remembered for the
  // game, and the match result is unaffected.
  EXPECT_FALSE(recorder.emit(target_rule(), g, decided.verdict.verdict, decided.verdict.reason, decided.trace));
  EXPECT_FALSE(recorder.note_rules_loaded(Json::array({target_rule()}), "startup"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(decided.verdict, b::rule_match(g, target_rule()));
  EXPECT_EQ(recorder.remembered_games(), 0u);
}

}  // namespace
}  // namespace qiv::test
