// The page check on a site page that shows neither the login form nor the site shell:
// real Chromium in app mode bound as the runner binds it, the browser identity, the page
// target and the app window proven by the real checks, and two authenticated market
// reads through the page decide.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "qiv_pc_mobile_runner/login_state/page_check.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/app_window_standin.hpp"
#include "support/site_page.hpp"
#include "support/target_binding_test.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace b = qiv_single_bet_test_v1_5;

class LoginProofOnChromium : public TargetBindingTest {};

// Opens `url` in the bound page and waits until it has loaded.
void open(r::PageSession& page, const std::string& url) {
  b::cdp_call(*page.ws, "Page.navigate", Json{{"url", url}}, &page.pending, 10);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      const Json now = r::_pc_eval(*page.ws, &page.pending, "[location.href, document.readyState]", 5);
      if (now[0] == url && now[1] == "complete") return;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  FAIL() << "the page did not load " << url;
}

TEST_F(LoginProofOnChromium, CleanUnknownPageIsProvenByMarketData) {
  AppWindowStandin standin;
  SimProcess& sim = standin.site().sim();
  testing::internal::CaptureStdout();
  r::PageSession page = r::connect_page();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(learn_site_session(*page.ws, page.pending, std::chrono::milliseconds(20000)));

  // The page-state shell with every group off: no login controls, no shell.
  sim.control_post("/state", Json{{"page_state", {{"screen", "shell"}, {"shell_ids", Json::array()}}}});
  open(page, standin.site().site_url() + "?view=clean");

  testing::internal::CaptureStdout();
  const Json proven = r::pc_normal_page_check(*page.ws, &page.pending);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(proven["state"], "LOGGED_IN");
  EXPECT_EQ(proven["evidence"]["authenticated_data_checks"], 2);
  EXPECT_EQ(proven["target_id"], r::bound_target_id());
  const std::string line = "[PC状态] AUTHENTICATED_DATA_OK：";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;

  // The site answers the data requests with its logged-out reply while the page still
  // shows the same shell: nothing proves the login any more.
  sim.control_post("/state", Json{{"logged_in", false}});
  testing::internal::CaptureStdout();
  std::string message;
  try {
    r::pc_normal_page_check(*page.ws, &page.pending);
  } catch (const qiv_rule_runner_v3_5_auto::BrowserRecoveryNeeded& e) {
    message = e.what();
  }
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "PC 关键登录状态连续无法确认：neither login controls nor authenticated QIV shell were proven");
  EXPECT_EQ(out.find(line), std::string::npos) << out;
  sim.control_post("/state", Json{{"logged_in", true}, {"page_state", nullptr}});
}

}  // namespace
}  // namespace qiv::test
