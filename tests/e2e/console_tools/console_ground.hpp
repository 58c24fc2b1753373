#pragma once
// Shared ground of the console tool tests: the site page of the shared browser, one
// open live game with a handicap line on the simulator, a live handicap rule that hits
// it, the engine's documents in a folder of the test, and a fake clock whose pauses
// pass at once and which asks the tools to stop after a given time of pausing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>
#include <vector>
#include <string>

#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/site_page.hpp"
#include "support/occurrences.hpp"
#include "support/stopping_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

inline constexpr const char* kGid = "9100001";

// The one live game: home gives 0.5, odds 0.95 / 0.91, minute 60, 0-0.
inline Json live_game_row() {
  return Json{{"GID", kGid},          {"GIDM", "9100000"},   {"LID", "100021"},     {"LEAGUE", "测试联赛"},
              {"TEAM_H", "北港联"},    {"TEAM_C", "东城FC"},  {"STRONG", "H"},       {"DATETIME", "12-17 03:00a"},
              {"IS_RB", "Y"},         {"ISMASTER", "Y"},     {"GOPEN", "Y"},        {"RETIMESET", "2H^60"},
              {"SCORE_H", "0"},       {"SCORE_C", "0"},      {"REDCARD_H", "0"},    {"REDCARD_C", "0"},
              {"RATIO_RE", "0.5"},    {"IOR_REH", "0.95"},   {"IOR_REC", "0.91"},   {"RATIO_ROUO", "O2.5"},
              {"RATIO_ROUU", "U2.5"}, {"IOR_ROUC", "0.90"},  {"IOR_ROUH", "0.96"}};
}

// A rule that may bet for real on the home side of that game.
inline Json live_handicap_rule(const std::string& id = "r1") {
  return Json{{"schema_version", "3.3"},
              {"id", id},
              {"name", "主队让球"},
              {"enabled", true},
              {"phase", "live"},
              {"market", "handicap"},
              {"bet_target", "H"},
              {"stake", 50},
              {"scope", {{"all", true}}},
              {"conditions", Json::array({Json{{"field", "minute"}, {"op", ">="}, {"value", 1}}})},
              {"execution", {{"real_allowed", true}, {"reason", ""}}},
              {"once_per_match", true}};
}

class ConsoleToolGround : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = &shared_site_page();
    if (!qiv_single_bet_test_v1_5::site_session().complete()) {
      ASSERT_TRUE(page_->learn_until_complete());
    }
    sim().control_post("/faults/clear");
    sim().control_post("/state", Json{{"games", Json::array({live_game_row()})}, {"orders", {{"reset", true}}}});
    sim().clear_log();
    qiv_single_bet_test_v1_5::set_CDP_URL(page_->site->chrome().list_url());
    qiv_rule_runner_v3_3::set_STATE_PATH(state_path());
    qiv_rule_runner_v3_3::set_RULES_PATH(dir_ / "rules.json");
    use_clock(std::make_shared<PausingClock>());
    reset_console_stop();
  }
  void TearDown() override {
    set_default_clock(std::make_shared<SystemClock>());
    reset_console_stop();
    qiv_single_bet_test_v1_5::set_CDP_URL(qiv_single_bet_test_v1_5::CDP_URL_DEFAULT);
  }

  // Helpers, public so that tables of cases can use them.
 public:
  SimProcess& sim() { return page_->site->sim(); }
  void orders(const Json& controls) { sim().control_post("/state", Json{{"orders", controls}}); }
  void fault(const Json& f) { sim().add_fault(f); }
  Json ledger() { return sim().control_get("/state")["orders"]["ledger"]; }
  int requests_of(const std::string& p) {
    int n = 0;
    for (const Json& r : sim().requests()) n += r["form"].value("p", "") == p;
    return n;
  }
  int bets() { return requests_of("FT_bet"); }
  std::filesystem::path state_path() const { return dir_ / "state.json"; }
  void write_rules(const Json& rules) {
    write_all(dir_ / "rules.json", json::dump(Json{{"version", "3.3"}, {"rules", rules}}));
  }
  void use_clock(std::shared_ptr<PausingClock> clock) {
    clock_ = clock;
    set_default_clock(clock);
  }

 protected:
  SitePage* page_ = nullptr;
  TempDir dir_;
  std::shared_ptr<PausingClock> clock_;
};

// Typed answers, one line at a time; an action may run just before a line is read
// (to change the site between two prompts).
class ScriptedInput : public std::streambuf {
 public:
  struct Line {
    std::string text;
    std::function<void()> before = nullptr;
  };
  explicit ScriptedInput(std::vector<Line> lines) : lines_(std::move(lines)) {}

 protected:
  int_type underflow() override {
    if (next_ >= lines_.size()) return traits_type::eof();
    Line& line = lines_[next_++];
    if (line.before) line.before();
    current_ = line.text + "\n";
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(current_[0]);
  }

 private:
  std::vector<Line> lines_;
  std::size_t next_ = 0;
  std::string current_;
};

// One run of a console tool with its own streams.
struct ConsoleRun {
  int status = -1;
  std::string out, err;
};
template <class Main>
ConsoleRun run_console(Main&& main, std::istream& in) {
  std::ostringstream out, err;
  ConsoleRun r;
  r.status = main(in, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}


}  // namespace qiv::test
