#pragma once
// Site page tests: the shared site page of this process, driven to the simulator's pages, with the
// program's folders (and so the saved site account) in a folder of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_5_auto/page_script.hpp"
#include "support/scoped_env.hpp"
#include "support/site_page.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {

class SitePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = &shared_site_page();
    env_.unset("QIV_PC_ACCOUNT_KEY");
    env_.set("QIV_PC_APP_DIR", (tmp_ / "program").string());
    env_.set("QIV_PC_USER_DATA_DIR", (tmp_ / "data").string());
    env_.set("QIV_PC_SEALING_KEY_FILE", (tmp_ / "keys" / "sealing.key").string());
    qiv_app_paths::reload_for_tests();
    sim().control_post("/state", Json{{"logged_in", true}, {"login_posts", Json::array()}});
  }
  void TearDown() override {
    sim().control_post("/state", Json{{"logged_in", true}, {"login_posts", Json::array()},
                                      {"login_form", {{"account_type", "text"}, {"in_iframe", false},
                                                      {"button", true}, {"hidden_text", false},
                                                      {"password", true}, {"prefill", Json::object()}}}});
  }

  SimProcess& sim() { return page_->site->sim(); }
  platform::WebSocket& ws() { return *page_->ws; }
  qiv_single_bet_test_v1_5::PendingEventQueue* pending() { return &page_->pending; }
  std::string site_url(const std::string& path = "") const { return page_->site->site_url() + path; }
  std::string mirror_url(const std::string& path = "") const {
    return "https://" + page_->site->second_host() + "/" + path;
  }

  Json eval(const std::string& expression) {
    return qiv_rule_runner_v3_5_auto::evaluate_in_page(ws(), pending(), expression, 10);
  }

  // Opens `url` in the page and waits until it has loaded (frames included).
  void open(const std::string& url) {
    qiv_single_bet_test_v1_5::cdp_call(ws(), "Page.navigate", Json{{"url", url}}, pending(), 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        const Json state = eval("[location.href, document.readyState]");
        if (state.is_array() && state[0] == url && state[1] == "complete") return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the page did not load " << url;
  }

  // The login submits the simulator received, after waiting up to `wait` for `count`.
  Json login_posts(std::size_t count, std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    Json posts;
    do {
      posts = sim().control_get("/state")["login_posts"];
      if (posts.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return posts;
  }

  SitePage* page_ = nullptr;
  TempDir tmp_;
  ScopedEnv env_;
};

}  // namespace qiv::test
