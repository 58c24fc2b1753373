#pragma once
// The login automation's ground: the shared site page on the simulator's login screen
// in a chosen shape, reset after every test.
#include "support/site_page_test.hpp"

namespace qiv::test {

class LoginPageTest : public SitePageTest {
 protected:
  void TearDown() override {
    sim().control_post("/state", Json{{"login_page", login_page_defaults()}, {"login_requests", 0},
                                      {"quick_login_popup", false}, {"popup_sticky", false},
                                      {"popup_after_login", false}});
    SitePageTest::TearDown();
  }
  static Json login_page_defaults() {
    return Json{{"script_login", false}, {"sends_nothing", false}, {"in_shadow", false}, {"clear_usr", false},
                {"login_cover", false}, {"green_button", false}, {"button_text", ""}, {"kick", false}, {"kick_on", true},
                {"kick_text", true}, {"kick_staying", false}, {"kick_cover_after", false},
                {"popup_mode", "shown"}, {"error_text", "密码错误"},
                {"account", {{"username", "user01"}, {"password", "pw-1"}}}};
  }
  // The logged-out login screen with these login_page switches (the rest at their
  // defaults), open in the page.
  void login_screen(const Json& switches) {
    Json page = login_page_defaults();
    page.update(switches);
    sim().control_post("/state", Json{{"logged_in", false}, {"login_page", page}});
    reopen(site_url());
  }
  // Opens `url` like open(), also when the page already shows it: waits until the old
  // document is gone and the new one has loaded.
  void reopen(const std::string& url) {
    try {
      eval("window.__qivOldDocument = true");
    } catch (const std::exception&) {
    }
    open(url);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        if (eval("window.__qivOldDocument !== true && document.readyState === 'complete'") == true) return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the page did not reload " << url;
  }
  // A page of the test's own under the site's host.
  void fixture(const std::string& name, const std::string& body) {
    sim().control_post("/state", Json{{"fixtures", {{name, "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                                           "<title>fixture</title></head><body style=\"margin:0\">" +
                                                               body + "</body></html>"}}}});
    reopen(site_url("fixture/" + name));
  }
};

}  // namespace qiv::test
