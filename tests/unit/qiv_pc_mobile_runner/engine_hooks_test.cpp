/*
 * Tests install_runner_engine_hooks. It points the engine's replaceable slots at the runner's
 * versions: the live and pre-match game reads, today's wagers, login submission, the popup probe
 * and both CDP addresses. Each test fills engine and runner slots with recording lambdas, installs
 * the hooks and calls the engine entry points on a page from fake_page. These slots and addresses
 * are global, so the fixture saves them all before each test and restores them afterwards. Without
 * that, a hook installed here would stay in place for later tests.
 */
#include "qiv_pc_mobile_runner/engine_hooks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_page.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;

// The engine's slots as they were, put back after the test.
class EngineHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runner slots are cleared before the snapshot, so values left by an earlier test cannot feed
    // into this one.
    r::reset_runner_slots();
    live_ = b::fetch_live_games_slot().get();
    prematch_ = b::fetch_prematch_games_slot().get();
    wagers_ = b::today_wagers_slot().get();
    login_ = e::_try_submit_login().get();
    popup_ = e::_exact_qiv_no_popup_visible().get();
    cdp_json_url_ = e::CDP_JSON_URL();
    cdp_url_ = qiv_single_bet_test_v1_5::CDP_URL();
  }
  void TearDown() override {
    // Restores every saved engine slot and both addresses, then clears the runner slots again.
    b::fetch_live_games_slot().set(live_);
    b::fetch_prematch_games_slot().set(prematch_);
    b::today_wagers_slot().set(wagers_);
    e::_try_submit_login().set(login_);
    e::_exact_qiv_no_popup_visible().set(popup_);
    e::set_CDP_JSON_URL(cdp_json_url_);
    qiv_single_bet_test_v1_5::set_CDP_URL(cdp_url_);
    r::reset_runner_slots();
  }

  std::function<b::FetchGamesFn> live_, prematch_;
  std::function<b::TodayWagersFn> wagers_;
  std::function<e::TrySubmitLoginFn> login_;
  std::function<e::PageProbeFn> popup_;
  std::string cdp_json_url_, cdp_url_;
};

TEST_F(EngineHooks, GuardedReadsCheckThePageThenCallTheSavedReadOnce) {
  std::vector<std::string> calls;
  b::fetch_live_games_slot().set([&calls](auto&, auto*) {
    calls.push_back("live");
    return std::vector<b::GameRecord>{};
  });
  b::fetch_prematch_games_slot().set([&calls](auto&, auto*) {
    calls.push_back("prematch");
    return std::vector<b::GameRecord>{};
  });
  r::runner_slots().pc_normal_page_check.set([&calls](auto&, auto*) {
    calls.push_back("check");
    return Json::object();
  });
  r::install_runner_engine_hooks();
  auto ws = fake_page();
  qiv_single_bet_test_v1_5::PendingEventQueue pending;
  b::fetch_live_games(*ws, &pending);
  b::fetch_prematch_games(*ws, &pending);
  // The page check runs before every read, not once per install. That gives check, live, check,
  // prematch.
  EXPECT_EQ(calls, (std::vector<std::string>{"check", "live", "check", "prematch"}));
}

TEST_F(EngineHooks, PageCheckFailureStopsTheRead) {
  int reads = 0;
  b::fetch_live_games_slot().set([&reads](auto&, auto*) {
    ++reads;
    return std::vector<b::GameRecord>{};
  });
  // A throwing page check must keep the saved read from running at all, and its error passes out
  // as std::runtime_error.
  r::runner_slots().pc_normal_page_check.set([](auto&, auto*) -> Json { throw std::runtime_error("logged out"); });
  r::install_runner_engine_hooks();
  auto ws = fake_page();
  EXPECT_THROW(b::fetch_live_games(*ws, nullptr), std::runtime_error);
  EXPECT_EQ(reads, 0);
}

// Today's wagers are read without a page check while the read works; a failed read
// asks the page check, so a lost page becomes the recovery (an order being proven then
// stays "ATTEMPTING") and a healthy one leaves the read's own error.
TEST_F(EngineHooks, AFailedReadOfTodaysWagersAsksThePageCheck) {
  struct Case {
    const char* name;
    bool read_fails;
    bool page_lost;
    // An empty string means the read returned normally.
    const char* expected;  // "", "read", "recovery"
    int checks;
  };
  for (const Case& c : {Case{"read works", false, true, "", 0}, Case{"page lost", true, true, "recovery", 1},
                        Case{"page healthy", true, false, "read", 1}}) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    b::today_wagers_slot().set([&c](auto&, auto*) -> std::vector<qiv_single_bet_test_v1_5::WagerRecord> {
      if (c.read_fails) throw std::runtime_error("today's wagers: HTTP 500");
      return {Json{{"w_id", "OU1"}}};
    });
    r::runner_slots().pc_normal_page_check.set([&c, &checks](auto&, auto*) -> Json {
      ++checks;
      if (c.page_lost) throw e::BrowserRecoveryNeeded("PC 网页登录状态=LOGIN_PAGE");
      return Json::object();
    });
    r::install_runner_engine_hooks();
    auto ws = fake_page();
    std::string outcome;
    try {
      // The size is checked only when the read does not throw.
      EXPECT_EQ(b::today_wagers(*ws, nullptr).size(), 1u);
    } catch (const e::BrowserRecoveryNeeded&) {
      outcome = "recovery";
    } catch (const std::runtime_error&) {
      outcome = "read";
    }
    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(checks, c.checks);
    // Puts the engine's original wagers read back before the next case sets its own.
    b::today_wagers_slot().set(wagers_);
  }
}

// After install, the engine's login slot and popup probe answer with the runner's values, and both
// CDP addresses point at port 9333.
TEST_F(EngineHooks, LoginAndAddressesReachTheRunnersValues) {
  const auto engine_login = e::_try_submit_login().get();
  r::runner_slots().pc_try_submit_login.set([](auto&, auto*) { return Json{{"submitted", true}}; });
  r::runner_slots().pc_popup_visible.set([](auto&, auto*) { return true; });
  r::install_runner_engine_hooks();
  auto ws = fake_page();
  EXPECT_EQ(e::_try_submit_login().get()(*ws, nullptr), (Json{{"submitted", true}}));
  EXPECT_TRUE(e::_exact_qiv_no_popup_visible().get()(*ws, nullptr));
  EXPECT_EQ(e::CDP_JSON_URL(), "http://127.0.0.1:9333/json");
  EXPECT_EQ(qiv_single_bet_test_v1_5::CDP_URL(), "http://127.0.0.1:9333/json");
  // _mobile_try_submit_login holds a function of the same target type as the engine's original
  // login, captured before install.
  EXPECT_TRUE(static_cast<bool>(r::_mobile_try_submit_login()));
  EXPECT_EQ(r::_mobile_try_submit_login().target_type(), engine_login.target_type());
}

}  // namespace
}  // namespace qiv::test
