// Whole automatic cycles against the site simulator through the real page: rules from
// the rule parser, the live list read with its raw reply, collection, arbitration, the
// lock claim and the engine's own split execution, proven in the simulator's ledger.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/auto_cycle.hpp"
#include "qiv_rule_runner_v3_5_auto/raw_live_list.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_loading.hpp"
#include "support/engine_layout.hpp"
#include "support/site_page.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;
namespace core = qiv_single_bet_test_v1_5;

// A live master row in the site's tags at the given clock, with both markets open.
Json row(const std::string& gid, const std::string& gidm, const std::string& home, const std::string& away,
         const std::string& clock) {
  // Both markets are open with fixed lines and odds; only the clock argument changes between rows,
  // and RETIMESET 2H^70 is read as minute 70, as the cycle's diagnostic line shows.
  return Json{{"GID", gid},          {"GIDM", gidm},        {"LID", "100021"},      {"LEAGUE", "英格兰超级联赛"},
              {"TEAM_H", home},      {"TEAM_C", away},      {"STRONG", "H"},        {"DATETIME", "12-17 09:30a"},
              {"SYSTIME", "2026-12-17 10:40:00"},           {"IS_RB", "Y"},         {"ISMASTER", "Y"},
              {"GOPEN", "Y"},        {"RETIMESET", clock},  {"SCORE_H", "1"},       {"SCORE_C", "0"},
              {"REDCARD_H", "0"},    {"REDCARD_C", "0"},    {"RATIO_RE", "0.5"},    {"IOR_REH", "0.92"},
              {"IOR_REC", "0.94"},   {"RATIO_ROUO", "2.5"}, {"RATIO_ROUU", "2.5"},  {"IOR_ROUC", "0.90"},
              {"IOR_ROUH", "0.96"}};
}

const char* kGid = "4100070";
const char* kGidm = "700070";
// The rule sentence every test parses: live, over 65 minutes, direction under, amount 50; the
// ledger's gold of "50" comes from it.
const char* kSentence = "滚球；65分钟以上；方向=小球；金额=50";

class AutoCycleE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The site page is shared by the tests and learns the session only when it is not yet
    // complete.
    page_ = &shared_site_page();
    if (!core::site_session().complete()) {
      ASSERT_TRUE(page_->learn_until_complete());
    }
    // A fake clock is installed for the test, and the previous one is put back in TearDown.
    previous_clock_ = set_default_clock(clock_);
    sim().control_post("/faults/clear");
    // Orders are reset, and two games are loaded: one at minute 30 that the 65-minute rule does
    // not pick, and kGid at minute 70 that it does.
    sim().control_post("/state", Json{{"orders", {{"reset", true}}},
                                      {"games", Json::array({row("4100010", "700010", "北港联", "东城竞技", "1H^30"),
                                                             row(kGid, kGidm, "西山城", "南湾队", "2H^70")})}});
    // Deleting the state file gives every test a state with no events or locks.
    std::filesystem::remove(b::STATE_PATH());
    state_ = b::load_state(b::STATE_PATH());
    verified_ = Json::parse(read_all(std::filesystem::path(QIV_SOURCE_DIR) / "qiv_market_verified_v3_5.json"));
  }
  void TearDown() override {
    set_default_clock(previous_clock_);
    sim().control_post("/faults/clear");
  }

  SimProcess& sim() { return page_->site->sim(); }
  Json ledger() { return sim().control_get("/state")["orders"]["ledger"]; }
  std::vector<std::string> order_requests() {
    std::vector<std::string> kinds;
    // Keeps only the order view and bet requests, in the order they were sent, taken from each
    // request's form field p.
    for (const Json& r : sim().requests()) {
      const std::string p = r["form"].value("p", "");
      if (p == "FT_order_view" || p == "FT_bet") kinds.push_back(p);
    }
    return kinds;
  }

  // The sentence parsed with the game picked as its match scope, or with every game.
  Json parsed_rule(const std::string& id, bool picked) {
    // A match scope names kGidm; the all scope has no items.
    const Json scope =
        picked ? Json{{"version", 1},
                      {"mode", "match"},
                      {"items", Json::array({Json{{"match_id", kGidm}, {"display_name", "西山城 vs 南湾队"}}})}}
               : Json{{"version", 1}, {"mode", "all"}, {"items", Json::array()}};
    auto parsed = qiv_rule_parser_v4::parse_rule_text(kSentence, &scope);
    // gtest builds the streamed message only when the check fails, so front() runs only when there
    // are errors.
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    parsed.rule["id"] = id;
    return parsed.rule;
  }
  // Saves the rules and builds the valid ones as the runner does.
  Json load_rules(const Json& rules) {
    write_rules(rules);
    // The rules just written are validated against the verified market file read in SetUp.
    return e::build_valid_rules(verified_, false);
  }

  // One cycle on a fresh live read; what it printed.
  std::string cycle(const Json& valid, e::AutoRuleCycleResult* result = nullptr) {
    // The live read runs before stdout is captured, so its output is not in the returned text.
    e::LiveListWithRaw live = e::fetch_live_games_with_raw(*page_->ws, &page_->pending);
    ::testing::internal::CaptureStdout();
    try {
      e::AutoRuleCycleResult r =
          e::run_engine_auto_cycle(*page_->ws, &page_->pending, state_, valid, live.games, {}, verified_, &warned_);
      if (result) *result = std::move(r);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  SitePage* page_ = nullptr;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<Clock> previous_clock_;
  Json state_;
  Json verified_;
  // warned_ lasts as long as the fixture, so warnings given in one cycle stay recorded for the
  // next.
  e::WarnedSet warned_;
};

TEST_F(AutoCycleE2E, OneCycleBetsThePickedGameOnceAndTheNextSendsNothing) {
  // One match-scope rule on the picked game should give exactly one order view, one bet and one
  // ledger row.
  const Json valid = load_rules(Json::array({parsed_rule("U1", true)}));
  ASSERT_EQ(valid.size(), 1u);
  sim().clear_log();
  const std::string out = cycle(valid);
  EXPECT_TRUE(text::contains(out, std::string("[分钟诊断] 阶段=初次命中；gid=") + kGid +
                                      "；RETIMESET=2H^70；parse_minute=70"))
      << out;
  EXPECT_TRUE(text::contains(out, "[命中] ")) << out;
  const Json placed = ledger();
  ASSERT_EQ(placed.size(), 1u) << out;
  EXPECT_EQ(placed[0]["gold"], "50");
  EXPECT_EQ(order_requests(), (std::vector<std::string>{"FT_order_view", "FT_bet"}));

  const Json saved = b::load_state(b::STATE_PATH());
  // Events are keyed rule:gid:live:total, and this one ends FILLED.
  const std::string key = std::string("U1:") + kGid + ":live:total";
  EXPECT_EQ(saved["events"][key]["status"], "FILLED") << out;
  // No cross-rule lock for the group remains after the fill.
  EXPECT_FALSE(saved.value("cross_rule_locks", Json::object()).contains(std::string(kGid) + ":live:total"));

  sim().clear_log();
  // The FILLED event stops a second cycle on the same game from sending any order request.
  const std::string next = cycle(valid);
  EXPECT_TRUE(order_requests().empty()) << next;
  EXPECT_EQ(ledger().size(), 1u);
}

TEST_F(AutoCycleE2E, AMatchScopeRuleOverridesAnAllRuleOnTheSameGroup) {
  // R1 (match scope) and R2 (all) both pick kGid's total group, so they compete in arbitration.
  const Json valid = load_rules(Json::array({parsed_rule("R1", true), parsed_rule("R2", false)}));
  ASSERT_EQ(valid.size(), 2u);
  e::AutoRuleCycleResult r;
  const std::string group = std::string(kGid) + ":live:total";
  const std::string out = cycle(valid, &r);
  EXPECT_TRUE(text::contains(out, "[RULE_SCOPE_OVERRIDE] group=" + group + "；winner=R1；rules=R2\n"
                                  "[规则仲裁] 高优先级范围规则已生效，较低范围规则已忽略\n"))
      << out;
  // Only the winner executes, so the ledger has one row.
  ASSERT_EQ(r.executed.size(), 1u);
  EXPECT_EQ((*r.executed[0].rule)["id"], "R1");
  EXPECT_EQ(ledger().size(), 1u);

  const Json events = b::load_state(b::STATE_PATH())["events"];
  // The losing rule's event records the suppression, the winning rule, its own scope and direction
  // U.
  const Json loser = events["R2:" + group];
  EXPECT_EQ(loser["status"], "SUPPRESSED_SCOPE_OVERRIDE");
  EXPECT_EQ(loser["reason"], "RULE_SCOPE_OVERRIDE");
  EXPECT_EQ(loser["cross_rule_group_key"], group);
  EXPECT_EQ(loser["winner_rule_id"], "R1");
  EXPECT_EQ(loser["rule_id"], "R2");
  EXPECT_EQ(loser["scope_mode"], "all");
  EXPECT_EQ(loser["direction"], "U");
  EXPECT_EQ(events["R1:" + group]["status"], "FILLED");
  // The minute-30 game makes no candidate, so no event is stored for it.
  EXPECT_FALSE(events.contains("R2:4100010:live:total"));  // minute 30: no candidate, no event
}

}  // namespace
}  // namespace qiv::test
