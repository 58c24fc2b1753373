// Every rule kind the rule examples teach, through the built QIV_PC_RUNNER on the
// main-road ground (real Chromium, the vendor and site simulators): one table, one
// runner per kind. A betting kind has a game it must bet on exactly once (market, side
// and stake as expected, still once after two more passes); a monitor-only kind (two
// steps, cross-phase) prints its lines about that game and sends no quote and no bet.
// Each has a twin game that differs in the one fact the rule tests and that no bet,
// record or line is ever about.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_program.hpp"
#include "support/main_road_ground.hpp"
#include "support/occurrences.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kRunner = fs::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";
constexpr const char* kHit = "4200000";
constexpr const char* kTwin = "4200002";

// A live row of the site's list: gid, minute of the second half (first half when
// below 46), score, the handicap giver and line with its odds, the total 2.5.
Json live(const std::string& gid, int minute, int home, int away, const std::string& strong = "H",
          const std::string& line = "0.5", const std::string& home_odds = "0.95", const std::string& away_odds = "0.91") {
  Json g = main_road_game(60);
  g["GID"] = gid;
  g["GIDM"] = std::to_string(std::stoll(gid) / 2);
  g["TEAM_H"] = "主队" + gid;
  g["TEAM_C"] = "客队" + gid;
  g["RETIMESET"] = (minute <= 45 ? "1H^" : "2H^") + std::to_string(minute);
  g["SCORE_H"] = std::to_string(home);
  g["SCORE_C"] = std::to_string(away);
  g["STRONG"] = strong;
  g["RATIO_RE"] = line;
  g["IOR_REH"] = home_odds;
  g["IOR_REC"] = away_odds;
  return g;
}

// The same match before kick-off: pre-match markets, no clock, no score. Its kick-off
// text and SYSTIME come from the site's clock when the case runs (with_site_clock).
Json prematch(const std::string& gid, const std::string& strong = "H", const std::string& line = "0.5",
              const std::string& home_odds = "0.95", const std::string& away_odds = "0.91") {
  Json g = live(gid, 1, 0, 0);
  for (const char* tag : {"RETIMESET", "SCORE_H", "SCORE_C", "REDCARD_H", "REDCARD_C", "RATIO_RE", "IOR_REH", "IOR_REC",
                          "RATIO_ROUO", "RATIO_ROUU", "IOR_ROUC", "IOR_ROUH"})
    g[tag] = "";
  g["IS_RB"] = "N";
  g["STRONG"] = strong;
  g["RATIO_R"] = line;
  g["IOR_RH"] = home_odds;
  g["IOR_RC"] = away_odds;
  g["RATIO_OUO"] = g["RATIO_OUU"] = "2.5";
  g["IOR_OUC"] = "0.92";
  g["IOR_OUH"] = "0.94";
  return g;
}

// The site's wall clock ("YYYY-MM-DD hh:mm:ss", US Eastern as the site shows it) read
// as a plain calendar time, and written back the site's ways.
std::tm site_wall(const std::string& text) {
  std::tm t{};
  std::istringstream in(text);
  in >> std::get_time(&t, "%Y-%m-%d %H:%M:%S");
  if (in.fail()) throw std::runtime_error("unreadable site clock: " + text);
  return t;
}
std::string systime_text(const std::tm& t) {
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return text;
}
std::string kickoff_text(const std::tm& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d%c", t.tm_mon + 1, t.tm_mday, t.tm_hour % 12 ? t.tm_hour % 12 : 12,
                t.tm_min, t.tm_hour < 12 ? 'a' : 'p');
  return text;
}

// The rows stamped with the site's clock `site_now`, as the site writes them: SYSTIME
// on every row; the kick-off of a pre-match row one minute later (the cross-phase
// record is taken in the last minute before kick-off), of a live row as long ago as its
// clock has run (a quarter of an hour more in the second half). Kick-offs stay inside
// the site's day (noon to noon), so that every game is today's.
Json with_site_clock(Json rows, const std::string& site_now) {
  std::tm now = site_wall(site_now);
  std::tm noon = now;
  noon.tm_hour = 12;
  noon.tm_min = noon.tm_sec = 0;
  const std::time_t now_at = timegm(&now);
  const std::time_t noon_at = timegm(&noon);
  const std::time_t day_start = now_at >= noon_at ? noon_at : noon_at - 24 * 3600;
  for (Json& row : rows) {
    row["SYSTIME"] = systime_text(now);
    int minutes = 1;
    if (row.value("IS_RB", "") == "Y") {
      const std::string clock = row.value("RETIMESET", "");
      const int played = std::stoi(clock.substr(clock.find('^') + 1));
      minutes = -(played + (clock.starts_with("2H") ? 15 : 0));
    }
    std::time_t kickoff = now_at + minutes * 60;
    kickoff -= kickoff % 60;
    kickoff = std::clamp<std::time_t>(kickoff, day_start, day_start + 24 * 3600 - 60);
    std::tm wall{};
    gmtime_r(&kickoff, &wall);
    row["DATETIME"] = kickoff_text(wall);
  }
  return rows;
}

// A line the kind prints: its tag and how often (0: at least once); every such line
// is about the hit game, none names the twin.
struct Line {
  std::string tag;
  std::size_t times;
};

struct RuleKind {
  std::string name;
  std::string rule;
  Json games;        // the site's rows when the runner starts
  Json later_games;  // rows after the line `later_after` was printed (null: none)
  std::string later_after;
  std::string wtype, side;  // the expected bet on kHit; none: a monitor-only kind, no order at all
  std::vector<Line> lines;  // printed besides "[命中]"
  bool snapshot = false;    // the state file's snapshots name the hit game, never the twin
};

std::vector<RuleKind> rule_kinds() {
  return {
      {"LiveMinute", "滚球；65分钟以上；方向=小球；金额=50", Json::array({live(kHit, 70, 0, 0), live(kTwin, 60, 0, 0)}),
       nullptr, "", "ROU", "H", {}},
      {"PrematchHandicapWithOdds", "赛前；盘口=-0.5；方向=主队；主队赔率>=1.00；金额=50",
       Json::array({prematch(kHit, "H", "0.5", "1.02", "0.84"), prematch(kTwin, "H", "0.5", "0.95", "0.91")}), nullptr,
       "", "R", "H", {}},
      {"LiveScore", "滚球；比分=1:2；方向=主队；金额=50", Json::array({live(kHit, 30, 1, 2), live(kTwin, 30, 1, 1)}),
       nullptr, "", "RE", "H", {}},
      // Pre-match at start, then live at minute 6: bets; already live at start: never.
      {"TodayUnstarted", "今天未开赛的比赛；滚球；5分钟以上；方向=小球；金额=50",
       Json::array({prematch(kHit), live(kTwin, 10, 0, 0)}),
       Json::array({live(kHit, 6, 0, 0), live(kTwin, 12, 0, 0)}), "[未开赛快照]", "ROU", "H", {{"[未开赛快照]", 1}},
       true},
      {"TrailingSideWithOdds", "滚球；65分钟以上；落后2球；方向=落后队；落后队赔率>=0.70；金额=50",
       Json::array({live(kHit, 70, 0, 2, "C", "0.5", "0.85", "1.01"), live(kTwin, 70, 0, 1, "C", "0.5", "0.85", "1.01")}),
       nullptr, "", "RE", "H", {}},
      {"ReceiverOddsRangeLevelExcluded",
       "滚球；85分钟以上；方向=受让方；赔率=0.39<=受让方赔率<0.80；平手盘=排除；每场=最多下注一次；金额=50",
       Json::array({live(kHit, 86, 0, 0, "H", "0.5", "1.10", "0.75"), live(kTwin, 86, 0, 0, "H", "0", "1.10", "0.75")}),
       nullptr, "", "RE", "C", {}},
      // Monitor-only. Two steps: under from kick-off, over at minute 60 without a goal;
      // the twin was past kick-off when first seen, so its first step never comes.
      {"TwoStep", "开赛买小球 金额=50，60分钟仍然没有进球买大球 金额=50",
       Json::array({live(kHit, 1, 0, 0), live(kTwin, 10, 0, 0)}),
       Json::array({live(kHit, 61, 0, 0), live(kTwin, 61, 0, 0)}), "[多步骤命中-只监控]", "", "",
       {{"[多步骤命中-只监控]", 2}}},
      // Monitor-only. The giver of one goal one minute before kick-off, then live two
      // goals behind; the twin gave half a goal, so nothing is recorded for it.
      {"CrossPhase", "开赛前1分钟；让球盘口>=1球；滚球；赛前让球方落后2球；方向=赛前让球方；金额=50",
       Json::array({prematch(kHit, "H", "1"), prematch(kTwin, "H", "0.5")}),
       Json::array({live(kHit, 60, 0, 2), live(kTwin, 60, 0, 2)}), "[赛前快照]", "", "",
       {{"[赛前快照]", 1}, {"[跨阶段命中-只监控]", 0}}, true},
  };
}

class RuleKinds : public ::testing::TestWithParam<RuleKind> {
 protected:
  // Waits until `probe` holds (false when the runner ended first or time ran out).
  bool until(const std::function<bool()>& probe, std::chrono::seconds timeout = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (probe()) return true;
      if (runner_->wait(0ms)) return probe();
      std::this_thread::sleep_for(200ms);
    }
    return probe();
  }
  // The runner's reads of the live list so far: one per pass.
  std::size_t passes() {
    std::size_t n = 0;
    for (const Json& r : ground_.site().requests())
      if (r.value("form", Json::object()).value("p", "") == "get_game_list" &&
          r["form"].value("showtype", "live") != "today")
        ++n;
    return n;
  }
  // The site's quotes and bets so far.
  std::size_t order_requests() {
    std::size_t n = 0;
    for (const Json& r : ground_.site().requests()) {
      const std::string p = r.value("form", Json::object()).value("p", "");
      n += p == "FT_order_view" || p == "FT_bet";
    }
    return n;
  }
  // `rows` with the site's clock as it reads now.
  Json stamped(const Json& rows) {
    return with_site_clock(rows, ground_.site().control_get("/state").value("site_now", ""));
  }
  std::string out() { return runner_->out() + runner_->err(); }

  MainRoadGround ground_{60, false};
  std::unique_ptr<ChildProgram> runner_;
};

TEST_P(RuleKinds, ActsOnItsGameOnceAndNeverOnTheTwin) {
  const RuleKind& kind = GetParam();
  save_rule_for_all_matches(ground_.account().rules_path, kind.rule);
  ground_.site().control_post("/state", Json{{"games", stamped(kind.games)}});
  runner_ = std::make_unique<ChildProgram>(kRunner, ground_.runner_env());
  ASSERT_TRUE(until([&] { return count_of(runner_->out(), "[运行]") > 0; })) << out();
  if (!kind.later_games.is_null()) {
    ASSERT_TRUE(until([&] { return count_of(runner_->out(), kind.later_after) > 0; })) << out();
    ground_.site().control_post("/state", Json{{"games", stamped(kind.later_games)}});
  }
  const bool bets = !kind.wtype.empty();
  ASSERT_TRUE(until([&] {
    if (bets) return !ground_.ledger().empty();
    for (const Line& line : kind.lines)
      if (count_of(runner_->out(), line.tag) < std::max<std::size_t>(line.times, 1)) return false;
    return true;
  })) << out();
  // Two more passes after the bet (or the lines).
  const std::size_t after = passes();
  ASSERT_TRUE(until([&] { return passes() >= after + 2; })) << out();

  const Json ledger = ground_.ledger();
  const std::string printed = runner_->out();
  if (bets) {
    ASSERT_EQ(ledger.size(), 1u) << ledger.dump() << out();
    EXPECT_EQ(ledger[0].value("gid", ""), kHit);
    EXPECT_EQ(ledger[0].value("bet_wtype", ""), kind.wtype) << ledger.dump();
    EXPECT_EQ(ledger[0].value("type", ""), kind.side) << ledger.dump();
    EXPECT_EQ(std::stod(ledger[0].value("gold", "0")), 50.0) << ledger.dump();
    EXPECT_EQ(count_of(printed, "[命中]"), 1u) << printed;
  } else {
    EXPECT_TRUE(ledger.empty()) << ledger.dump();
    EXPECT_EQ(order_requests(), 0u) << printed;
    EXPECT_EQ(count_of(printed, "[命中]"), 0u) << printed;
  }
  for (const Line& line : kind.lines) {
    const std::size_t times = count_of(printed, line.tag);
    if (line.times) {
      EXPECT_EQ(times, line.times) << line.tag << printed;
    } else {
      EXPECT_GE(times, 1u) << line.tag << printed;
    }
  }
  // No hit, record or monitor line is about the twin.
  for (const std::string& text : text::split(printed, "\n")) {
    bool tagged = text.find("[命中]") != std::string::npos;
    for (const Line& line : kind.lines) tagged = tagged || text.find(line.tag) != std::string::npos;
    if (tagged) {
      EXPECT_EQ(text.find(kTwin), std::string::npos) << text;
    }
  }
  if (kind.snapshot) {
    // The record is in the state file: the hit game's, never the twin's.
    const std::string snapshots = Json::parse(read_all(ground_.account().state_path)).value("snapshots", Json()).dump();
    EXPECT_NE(snapshots.find(std::string("主队") + kHit), std::string::npos) << snapshots;
    EXPECT_EQ(snapshots.find(kTwin), std::string::npos) << snapshots;
  }
  runner_->signal(SIGINT);
  EXPECT_EQ(runner_->wait(30s), std::optional<int>(0)) << out();
}

INSTANTIATE_TEST_SUITE_P(Examples, RuleKinds, ::testing::ValuesIn(rule_kinds()),
                         [](const ::testing::TestParamInfo<RuleKind>& info) { return info.param.name; });

}  // namespace
}  // namespace qiv::test
