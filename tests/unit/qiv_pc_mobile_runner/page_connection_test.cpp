// Target choice on recorded browsers: the page-target health turned into errors, the
// app window required, and the start-up page never bound.
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "support/fake_page.hpp"
#include "recovery_ground.hpp"
#include "support/error_message.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// Tests use RecoveryGround's recorded browser state through targets_, windows_, demands_,
// marker(), identity() and page().
class TargetChoice : public RecoveryGround {};

TEST_F(TargetChoice, HealthyPageInItsWindowIsChosenAndRecorded) {
  r::set_bound_target_id("old");
  // Starts with a stale bound id "old", which choose_target replaces with "A".
  const Json identity = r::ensure_mobile_chrome();
  EXPECT_EQ(identity["target_health"]["status"], "HEALTHY");
  EXPECT_EQ(identity["app_window_health"]["status"], "HEALTHY");
  // Exactly one identity check is asked for, and it requires the marker but not the window.
  ASSERT_EQ(demands_.size(), 1u);
  EXPECT_TRUE(demands_[0].require_marker);
  EXPECT_FALSE(demands_[0].require_window);

  EXPECT_EQ(r::choose_target()["id"], "A");
  EXPECT_EQ(marker()["target_id"], "A");
  // Writing the target keeps the window binding already in the marker.
  EXPECT_EQ(marker()["window_hwnd"], kApp);  // the window binding is carried over
}

TEST_F(TargetChoice, BadPageHealthsAreTheirErrorKinds) {
  struct Case {
    Json targets;
    std::string marker_target;  // "" leaves the marker without a target
    std::string kind, message;
    bool marker_rewritten;
  } cases[] = {
      {Json::array(), "", "PCPageTargetMissing", "V3 Chrome身份正常，但没有可连接的QIV页面target。", false},
      {Json::array({page("B")}), "A", "PCPageTargetStale", "V3 Chrome marker中的target_id已经陈旧。", true},
      {Json::array({page("B"), page("C")}), "", "PCPageTargetAmbiguous",
       "V3 Chrome存在多个QIV页面target，无法安全选择。", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Every case starts from a marker without a target, and the stale case then adds "A" while
    // only "B" exists.
    ci::write_identity_marker(identity(), r::marker_target_update(""));
    if (!c.marker_target.empty()) ci::write_identity_marker(identity(), r::marker_target_update(c.marker_target));
    const std::string before = marker().dump();
    targets_ = c.targets;
    r::set_bound_target_id("bound");
    try {
      r::ensure_mobile_chrome();
      ADD_FAILURE() << "no failure";
    } catch (const r::PCPageTargetHealthError& e) {
      EXPECT_EQ(r::error_kind_name(e), c.kind);
      EXPECT_STREQ(e.what(), c.message.c_str());
      // Each error kind carries its own status: EMPTY, STALE_MARKER or AMBIGUOUS.
      EXPECT_EQ(e.details()["status"], c.kind == "PCPageTargetMissing" ? "EMPTY"
                                       : c.kind == "PCPageTargetStale" ? "STALE_MARKER"
                                                                        : "AMBIGUOUS");
    }
    // The bound target is cleared on every failure. The marker is rewritten only when stale, and
    // then loses its target_id.
    EXPECT_EQ(r::bound_target_id(), "");
    if (c.marker_rewritten) EXPECT_FALSE(marker().contains("target_id"));
    else EXPECT_EQ(marker().dump(), before);
  }
}

TEST_F(TargetChoice, UsableHealthsChangeNothing) {
  r::set_bound_target_id("bound");
  // Only failing statuses raise, so even an unknown status leaves the binding and the marker
  // alone.
  for (const char* status : {"HEALTHY", "STARTUP_TRANSITION", "ANYTHING"}) {
    EXPECT_NO_THROW(r::_raise_for_page_target_health(identity(), Json{{"status", status}, {"marker_target_id", "A"}}));
  }
  EXPECT_EQ(r::bound_target_id(), "bound");
  EXPECT_EQ(marker()["target_id"], "A");
}

TEST_F(TargetChoice, NoProvenWindowAndALoneStartUpPageAreMissing) {
  const std::string message = "V3 Chrome target存在，但真正App Mode窗口未通过验证。";
  // The page is fine but its window left the host.
  windows_->windows[kApp].parent = 0;
  // A bound id is set so that its clearing on failure can be checked.
  r::set_bound_target_id("bound");
  try {
    r::choose_target();
    ADD_FAILURE() << "no failure";
  } catch (const r::PCPageTargetMissing& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.details()["target"]["status"], "HEALTHY");
    // The target itself is healthy, so only the window's STALE_BINDING makes it missing.
    EXPECT_EQ(e.details()["app_window"]["status"], "STALE_BINDING");
  }
  EXPECT_EQ(r::bound_target_id(), "");

  // A browser that shows only its start-up page: never bound, whatever the window says.
  windows_->windows[kApp].parent = kHost;
  targets_ = Json::array({page("blank", "about:blank")});
  try {
    r::choose_target();
    ADD_FAILURE() << "about:blank bound";
  } catch (const r::PCPageTargetMissing& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.details()["target"]["status"], "STARTUP_TRANSITION");
  }
  EXPECT_EQ(marker()["target_id"], "A");  // nothing recorded for the start-up page
}

// apply_mobile_emulation returns normally even though the connection error and every timeout are
// raised, because the test would fail if it threw. The three commands are always sent in order,
// each with an 8-second timeout.
TEST(MobileEmulation, EveryCommandIsSentEvenWhenEachFails) {
  namespace bridge = qiv_single_bet_test_v1_5;
  std::vector<std::pair<std::string, Json>> sent;
  std::vector<double> timeouts;
  ScopedHook<bridge::CdpCallFn> failing(
      bridge::cdp_call_slot(), [&](platform::WebSocket&, const std::string& method, const Json& params,
                                   bridge::PendingEventQueue*, double timeout, const bridge::EventObserver&) -> Json {
        sent.emplace_back(method, params);
        timeouts.push_back(timeout);
        if (method == "Network.setUserAgentOverride") throw platform::WebSocketConnectionError("lost");
        throw bridge::CdpTimeout("CDP 调用超时：" + method);
      });
  auto ws = fake_page();
  r::apply_mobile_emulation(*ws, nullptr);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, "Emulation.setDeviceMetricsOverride");
  // Device metrics of 412 by 915 at scale 2.625, marked mobile, with a matching screen size.
  EXPECT_EQ(sent[0].second, (Json{{"width", 412}, {"height", 915}, {"deviceScaleFactor", 2.625}, {"mobile", true},
                                  {"screenWidth", 412}, {"screenHeight", 915}}));
  EXPECT_EQ(sent[1].first, "Network.setUserAgentOverride");
  EXPECT_EQ(sent[1].second, (Json{{"userAgent", r::MOBILE_UA}, {"platform", "Android"}}));
  EXPECT_EQ(sent[2].first, "Emulation.setTouchEmulationEnabled");
  EXPECT_EQ(sent[2].second, (Json{{"enabled", true}, {"maxTouchPoints", 5}}));
  EXPECT_EQ(timeouts, (std::vector<double>{8, 8, 8}));
}

}  // namespace
}  // namespace qiv::test
