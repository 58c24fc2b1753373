// A cross-phase rule end to end: the pre-match list read through the real site page
// leaves the giver's record in the state file one minute before kick-off; once the
// simulator serves the game live with that side two goals behind, the monitor prints
// its line. Neither step asks the site for a quote or a bet.
#include <gtest/gtest.h>

#include <string>

#include "qiv_rule_runner_v3_3/cross_phase.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "support/monitor_rules.hpp"
#include "support/site_page.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;
namespace e = qiv_rule_runner_v3_3;

Json row(std::initializer_list<std::pair<const char*, const char*>> tags) {
  Json r = Json::object();
  for (const auto& [tag, value] : tags) r[tag] = value;
  return r;
}

// Game 601 (gidm 91), the away side giving one goal; kick-off at 23:00 by the site's
// clock, which reads 22:59.
Json prematch_row() {
  return row({{"GID", "601"}, {"GIDM", "91"}, {"LEAGUE", "英超"}, {"TEAM_H", "甲"}, {"TEAM_C", "乙"},
              {"STRONG", "C"}, {"IS_RB", "N"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"}, {"DATETIME", "12-31 11:00p"},
              {"SYSTIME", "2025-12-31 22:59:00"}, {"RATIO_R", "1"}, {"IOR_RH", "0.9"}, {"IOR_RC", "0.9"}});
}

// The same game live at minute 60, the away side two goals behind.
Json live_row() {
  return row({{"GID", "601"}, {"GIDM", "91"}, {"LEAGUE", "英超"}, {"TEAM_H", "甲"}, {"TEAM_C", "乙"},
              {"STRONG", "C"}, {"IS_RB", "Y"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"}, {"RETIMESET", "2H^60"},
              {"SCORE_H", "2"}, {"SCORE_C", "0"}, {"RATIO_RE", "0.5"}, {"IOR_REH", "0.92"}, {"IOR_REC", "0.96"}});
}

class CrossPhaseMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = &shared_site_page();
    if (!b::site_session().complete()) {
      ASSERT_TRUE(page_->learn_until_complete());
    }
    previous_path_ = e::STATE_PATH();
    e::set_STATE_PATH(dir_ / "state.json");
  }
  void TearDown() override { e::set_STATE_PATH(previous_path_); }
  SimProcess& sim() { return page_->site->sim(); }
  int order_requests() {
    int n = 0;
    for (const Json& r : sim().requests()) {
      const std::string p = r["form"].value("p", "");
      n += p == "FT_order_view" || p == "FT_bet";
    }
    return n;
  }
  template <class F>
  static std::string printed(F&& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }

  SitePage* page_ = nullptr;
  TempDir dir_;
  std::filesystem::path previous_path_;
};

TEST_F(CrossPhaseMonitor, PrematchRecordThenLiveLine) {
  const int orders_before = order_requests();
  const Json rules = Json::array({cross_phase_rule()});

  sim().control_post("/state", Json{{"games", Json::array({prematch_row()})}});
  const auto pre = e::fetch_prematch_games(*page_->ws, &page_->pending);
  ASSERT_EQ(pre.size(), 1u);
  ASSERT_TRUE(pre[0].minutes_to_kickoff.has_value());
  EXPECT_DOUBLE_EQ(*pre[0].minutes_to_kickoff, 1.0);
  EXPECT_EQ(pre[0].handicap_magnitude, 1.0) << json::dump(pre[0].to_json());
  Json state = e::load_state();
  EXPECT_EQ(printed([&] { e::snapshot_cross_phase(state, pre, rules); }),
            "[赛前快照] R7 | 甲 vs 乙 | 让球=1 | 记录让球方=客队\n");
  const Json saved = e::load_state(dir_ / "state.json");
  ASSERT_TRUE(saved["snapshots"].contains("r7:GIDM:91"));
  EXPECT_EQ(saved["snapshots"]["r7:GIDM:91"]["giver_side"], "C");
  EXPECT_EQ(saved["snapshots"]["r7:GIDM:91"]["captured_systime"], "2025-12-31 22:59:00");

  // After a restart: the document comes back from the file.
  sim().control_post("/state", Json{{"games", Json::array({live_row()})}});
  const auto live = e::fetch_live_games(*page_->ws, &page_->pending);
  ASSERT_EQ(live.size(), 1u);
  const Json reloaded = e::load_state();
  const std::string bytes = read_all(dir_ / "state.json");
  EXPECT_EQ(printed([&] { e::monitor_cross_phase(reloaded, live, rules); }),
            "\n[跨阶段命中-只监控] R7 | 甲 vs 乙 | 赛前记录让球方=客队 | 当前比分=2-0\n");
  EXPECT_EQ(read_all(dir_ / "state.json"), bytes);
  EXPECT_EQ(order_requests(), orders_before);
}

}  // namespace
}  // namespace qiv::test
