// The login wait's one write to a broken login page: one Page.reload per page tracker,
// marked before it is sent, never for a page proven by market data.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/recovery/login_wait.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "support/fake_page.hpp"
#include "util/hook_slot.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace b = qiv_single_bet_test_v1_5;

// Login page trackers and the target binding are kept per page in shared state, so both are
// cleared before and after each test.
class BrokenPageReload : public ::testing::Test {
 protected:
  void SetUp() override {
    r::_reset_target_binding_state();
    r::_reset_login_page_trackers();
  }
  void TearDown() override {
    r::_reset_login_page_trackers();
    r::_reset_target_binding_state();
  }
  // Wraps _pc_reload_broken_login_page_once on the fixture's page and queue, returning whether a
  // reload was sent.
  bool reload(const Json& details) { return r::_pc_reload_broken_login_page_once(*page_, &pending_, details); }

  std::shared_ptr<r::PageSocket> page_ = fake_page();
  b::PendingEventQueue pending_;
  std::vector<Json> calls_;
  bool fail_ = false;
  // Records the method, params and timeout of every CDP call, and throws when fail_ is set so that
  // a failing reload can be tested.
  ScopedHook<b::CdpCallFn> cdp_{b::cdp_call_slot(), [this](auto&, const std::string& method, const Json& params,
                                                           auto*, double timeout, const auto&) -> Json {
                                  calls_.push_back(Json{{"method", method}, {"params", params}, {"timeout", timeout}});
                                  if (fail_) throw std::runtime_error("Page.reload 失败");
                                  return Json::object();
                                }};
};

TEST_F(BrokenPageReload, OnlyABrokenPageNotProvenByDataIsReloaded) {
  // The declined inputs are a page still loading, a broken page already proven by
  // AUTHENTICATED_DATA_OK data, and details that are not an object.
  const Json declined[] = {
      Json{{"state", "LOGIN_PAGE_LOADING"}},
      Json{{"state", "LOGIN_PAGE_BROKEN"}, {"authentication_proof", "AUTHENTICATED_DATA_OK"}},
      Json::array(),
  };
  for (const Json& details : declined) EXPECT_FALSE(reload(details)) << details.dump();
  EXPECT_TRUE(calls_.empty());
  // None of them marks the tracker, so a later broken state can still get its one reload.
  EXPECT_FALSE(r::_pc_login_page_tracker(page_.get()).second->reload_done);
}

TEST_F(BrokenPageReload, OncePerTrackerAndMarkedEvenWhenTheReloadFails) {
  const Json broken{{"state", "LOGIN_PAGE_BROKEN"}};
  // The tracker is taken before the call, so its fields can be seen after the reload marks it.
  auto tracker = r::_pc_login_page_tracker(page_.get()).second;
  tracker->network_failure = true;
  tracker->network_error_text = "net::ERR_CONNECTION_RESET";
  fail_ = true;
  // The reload's failure propagates, but the tracker was marked before sending. reload_done is
  // set, loading_started_at equals reload_at, and the network failure and its text are cleared.
  EXPECT_THROW(reload(broken), std::runtime_error);
  ASSERT_EQ(calls_.size(), 1u);
  // Page.reload is sent with ignoreCache false and an 8-second timeout.
  EXPECT_EQ(calls_[0], (Json{{"method", "Page.reload"}, {"params", {{"ignoreCache", false}}}, {"timeout", 8.0}}));
  EXPECT_TRUE(tracker->reload_done);
  ASSERT_TRUE(tracker->loading_started_at.has_value());
  EXPECT_EQ(*tracker->loading_started_at, tracker->reload_at);
  EXPECT_FALSE(tracker->network_failure);
  EXPECT_EQ(tracker->network_error_text, "");

  fail_ = false;
  // The same tracker never reloads twice: false is returned and no call is sent.
  EXPECT_FALSE(reload(broken));
  EXPECT_EQ(calls_.size(), 1u);
}

}  // namespace
}  // namespace qiv::test
