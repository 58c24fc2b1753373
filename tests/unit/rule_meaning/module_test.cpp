/*
 * Tests the engine module's load step and its replaceable operation slots. load takes its paths
 * from the app path settings and sets a fixed browser debugging URL. The slots for market
 * execution, attempt reconciliation and the order view body start out holding the engine's own
 * functions. A ScopedHook swaps in a replacement only for its own scope, and a later load leaves
 * the slots unchanged. The remaining tests check the lock status sets and that the browser
 * recovery exception is not caught as runtime_error.
 */
#include "qiv_rule_runner_v3_5_auto/module.hpp"

#include <gtest/gtest.h>

#include <set>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_5_auto/attempt_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/executor.hpp"
#include "support/slot_identity.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

TEST(EngineModule, LoadTakesPathsAndUrl) {
  e::load();
  EXPECT_TRUE(e::loaded());
  EXPECT_EQ(e::VERIFIED_PATH(), qiv_app_paths::MARKET_VERIFIED_PATH());
  EXPECT_EQ(e::RULE_DIAG_PATH(), qiv_app_paths::LOG_DIR() / "RULE_DIAG.log");
  EXPECT_EQ(e::BASE(), qiv_app_paths::APP_DIR());
  EXPECT_EQ(qiv_rule_runner_v3_3::STATE_PATH(), qiv_app_paths::STATE_PATH());
  // The debugging endpoint is on the local host at port 9222.
  EXPECT_EQ(e::CDP_JSON_URL(), "http://127.0.0.1:9222/json");
}

TEST(EngineModule, ExecutorSlotsStartWithTheEngineOperations) {
  // Before any load: the engine's executor and settling, no stand-in to install first.
  EXPECT_TRUE(qiv::test::slot_holds(e::execute_market(), &e::execute_market_synced));
  EXPECT_TRUE(qiv::test::slot_holds(e::reconcile_incomplete_attempts(), &e::reconcile_incomplete_attempts_direct));
  qiv::platform::WebSocket* no_socket = nullptr;
  Json state = Json::object();
  {
    int calls = 0;
    // The hook installs the lambda when built and puts the engine function back at the closing
    // brace, as the check after the block confirms.
    ScopedHook<e::ReconcileFn> hook(e::reconcile_incomplete_attempts(),
                                    [&calls](qiv::platform::WebSocket&, e::PendingEventQueue*, Json&) { return ++calls; });
    e::reconcile_incomplete_attempts().get()(*no_socket, nullptr, state);
    EXPECT_EQ(calls, 1);
  }
  EXPECT_TRUE(qiv::test::slot_holds(e::reconcile_incomplete_attempts(), &e::reconcile_incomplete_attempts_direct));
  // Loading the module leaves them as they are.
  e::load();
  EXPECT_TRUE(qiv::test::slot_holds(e::execute_market(), &e::execute_market_synced));
  EXPECT_TRUE(qiv::test::slot_holds(e::reconcile_incomplete_attempts(), &e::reconcile_incomplete_attempts_direct));
}

TEST(EngineModule, OrderSlotsStartWithTheEngineOperations) {
  // The engine's builder writes wtype and chose_team as query fields, here
  // "wtype=ROU&chose_team=H".
  const std::string own = e::order_view_body().get()(Json("1"), "H", "ROU");
  EXPECT_NE(own.find("wtype=ROU&chose_team=H"), std::string::npos) << own;
  {
    ScopedHook<e::OrderViewBodyFn> hook(e::order_view_body(),
                                        [](const Json&, std::string_view side, std::string_view) { return std::string(side); });
    EXPECT_EQ(e::order_view_body().get()(Json("1"), "C", "RE"), "C");
  }
  // Once the hook's scope ends, the body is the same text as before.
  EXPECT_EQ(e::order_view_body().get()(Json("1"), "H", "ROU"), own);
}

// Six statuses protect the cross-rule lock and nine release it. The sets share no status, and
// every terminal status is among those that release.
TEST(EngineModule, StatusSets) {
  const std::set<std::string_view> protect(e::_CROSS_RULE_LOCK_PROTECTED_EVENT_STATUSES.begin(),
                                           e::_CROSS_RULE_LOCK_PROTECTED_EVENT_STATUSES.end());
  const std::set<std::string_view> release(e::_CROSS_RULE_LOCK_SAFE_RELEASE_EVENT_STATUSES.begin(),
                                           e::_CROSS_RULE_LOCK_SAFE_RELEASE_EVENT_STATUSES.end());
  EXPECT_EQ(protect.size(), 6u);
  EXPECT_TRUE(protect.count("LOCKED_AMBIGUOUS"));
  EXPECT_EQ(release.size(), 9u);
  for (std::string_view loser : e::_CROSS_RULE_TERMINAL_EVENT_STATUSES) EXPECT_TRUE(release.count(loser));
  for (std::string_view s : protect) EXPECT_FALSE(release.count(s)) << s;
  EXPECT_TRUE(e::status_in(e::SPLIT_TERMINAL_STATUSES, "FILLED"));
  EXPECT_FALSE(e::status_in(e::SPLIT_TERMINAL_STATUSES, "PENDING"));
}

// BrowserRecoveryNeeded is not caught by a runtime_error handler, so code that handles ordinary
// failures lets it through.
TEST(EngineModule, BrowserRecoveryPassesOrdinaryHandlers) {
  auto raise_through_ordinary_handler = [] {
    try {
      throw e::BrowserRecoveryNeeded("页面不可用");
    } catch (const std::runtime_error&) {
      ADD_FAILURE() << "caught as an ordinary failure";
    }
  };
  EXPECT_THROW(raise_through_ordinary_handler(), e::BrowserRecoveryNeeded);
}

}  // namespace
}  // namespace qiv::test
