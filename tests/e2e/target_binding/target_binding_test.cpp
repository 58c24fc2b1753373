// The runner's page binding and its target recovery against real Chromium in app mode
// under Xvfb, with the control program stood in for (support/app_window_standin): the
// app window's page bound as a phone, then that page lost and a new app window asked
// for, opened, verified and bound, and finally a healthy page simply taken again.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_mobile_runner/browser_target_commands.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_pc_mobile_runner/target_recovery.hpp"
#include "support/app_window_standin.hpp"
#include "support/eventually.hpp"
#include "support/target_binding_test.hpp"

namespace ci = qiv_pc_chrome_identity;
namespace r = qiv_pc_mobile_runner;
namespace bridge = qiv_single_bet_test_v1_5;
using namespace std::chrono_literals;

namespace qiv::test {
namespace {

bool lists_target(const Json& targets, const std::string& id) {
  for (const Json& t : targets)
    if (t.value("id", "") == id) return true;
  return false;
}

class TargetBindingOnChromium : public TargetBindingTest {};

TEST_F(TargetBindingOnChromium, BindLoseRecoverAndRebind) {
  AppWindowStandin standin;
  const std::string pid = std::to_string(standin.pid());

  // A refused "Network.enable" records nothing.
  {
    ScopedHook<bridge::CdpCallFn> refuse(
        bridge::cdp_call_slot(), [](platform::WebSocket& ws, const std::string& method, const Json& params,
                                    bridge::PendingEventQueue* pending, double timeout, const bridge::EventObserver& o) {
          if (method == "Network.enable") throw bridge::CdpError(Json{{"code", -32000}, {"message", "refused"}});
          return bridge::cdp_call_direct(ws, method, params, pending, timeout, o);
        });
    EXPECT_THROW(r::connect_page(), bridge::CdpError);
    EXPECT_EQ(r::bound_target_id(), "");
    EXPECT_EQ(r::page_target_generation(), 0);
  }

  // The app window's page, bound as a phone.
  testing::internal::CaptureStdout();
  r::PageSession first = r::connect_page();
  const std::string line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(first.ws->target_generation(), 1);
  EXPECT_EQ(r::bound_target_id(), standin.app_target_id());
  EXPECT_EQ(line.rfind("[PC浏览器] ✅ V3 Chrome 身份核验通过：PID " + pid + "；产品 Chrome/", 0), 0u) << line;
  EXPECT_NE(line.find("；target " + standin.app_target_id().substr(0, 40) + "；URL https://"), std::string::npos)
      << line;
  EXPECT_EQ(r::_pc_eval(*first.ws, &first.pending, "navigator.userAgent"), r::MOBILE_UA);
  // The page lays itself out again for the phone's metrics a moment later.
  EXPECT_TRUE(eventually([&] { return r::_pc_eval(*first.ws, &first.pending, "window.innerWidth") == 412; }))
      << r::_pc_eval(*first.ws, &first.pending, "window.innerWidth");
  EXPECT_EQ(r::_pc_eval(*first.ws, &first.pending, "navigator.maxTouchPoints"), 5);
  EXPECT_EQ(ci::read_identity_marker().value_or(Json())["target_id"], standin.app_target_id());

  // An ordinary site tab opens beside it, then the app window's page goes.
  Json identity = ci::validate_dedicated_browser({.require_marker = true});
  const std::string ordinary = r::_create_target_via_browser_ws(identity);
  EXPECT_TRUE(r::_close_target_via_browser_ws(identity, standin.app_target_id()));
  ASSERT_TRUE(eventually([&] { return !lists_target(standin.site().chrome().targets(), standin.app_target_id()); }));
  r::invalidate_bound_page_target(first.ws.get());

  // The runner asks, the control program re-opens and embeds a new app window.
  standin.serve_in_background();
  const Json result = r::recover_missing_page_target();
  EXPECT_EQ(result["created"], true);
  EXPECT_EQ(result["action"], "app-reinvoke");
  EXPECT_EQ(result["pid"], standin.pid());
  const std::string new_target = result["target_id"];
  EXPECT_NE(new_target, standin.app_target_id());
  EXPECT_NE(new_target, ordinary);
  EXPECT_NE(result["window_hwnd"], standin.app_hwnd());
  ASSERT_EQ(standin.answerer().generations().size(), 1u);
  EXPECT_EQ(result["generation"], standin.answerer().generations()[0]);
  EXPECT_TRUE(eventually([&] { return !lists_target(standin.site().chrome().targets(), ordinary); }))
      << "the ordinary tab is still open";
  EXPECT_FALSE(std::filesystem::exists(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_FALSE(std::filesystem::exists(ci::APP_RECOVERY_RESPONSE_PATH()));

  // Bound again: the next generation, the gate pending until the session proves it.
  r::PageSession second = r::connect_page();
  EXPECT_EQ(second.ws->target_generation(), 2);
  EXPECT_EQ(r::bound_target_id(), new_target);
  EXPECT_TRUE(r::_target_gate_pending_for(second.ws.get()));
  EXPECT_TRUE(eventually([&] { return r::_pc_eval(*second.ws, &second.pending, "window.innerWidth") == 412; }));

  // A healthy page in a healthy window is simply taken again, with no exchange.
  const Json again = r::recover_missing_page_target();
  EXPECT_EQ(again, (Json{{"target_id", new_target}, {"created", false}, {"pid", standin.pid()}}));
  EXPECT_FALSE(std::filesystem::exists(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_EQ(standin.answerer().generations().size(), 1u);
}

}  // namespace
}  // namespace qiv::test
