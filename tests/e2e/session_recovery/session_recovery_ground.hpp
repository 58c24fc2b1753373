#pragma once
// The ground of the session recovery tests: the control-program stand-in (real Chromium
// in app mode on the site simulator, bound as the runner binds it), a saved site account,
// the runner's own login submit in the engine's slot, the runner's lines collected while
// they are printed, and a test clock whose wall time the test moves forward.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_mobile_runner/login/login_submission.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/app_window_standin.hpp"
#include "support/eventually.hpp"
#include "support/occurrences.hpp"
#include "support/site_page.hpp"
#include "support/target_binding_test.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/hook_slot.hpp"

namespace qiv::test {

// Every line written to std::cout while it lives, readable from any thread.
class LineCollector final : public std::streambuf {
 public:
  LineCollector() : previous_(std::cout.rdbuf(this)) {}
  ~LineCollector() override { std::cout.rdbuf(previous_); }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  std::size_t count(const std::string& needle) const { return count_of(text(), needle); }
  // Waits in real time (up to `timeout`) until `needle` has been printed `times` times.
  bool wait_for(const std::string& needle, std::size_t times = 1,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(40000)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (count(needle) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return count(needle) >= times;
  }

 protected:
  int_type overflow(int_type ch) override {
    if (ch != traits_type::eof()) {
      std::lock_guard<std::mutex> lock(mutex_);
      text_.push_back(static_cast<char>(ch));
    }
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::streambuf* previous_;
};

// Real time, except that the test moves the wall clock forward: waits measured on the wall
// clock (the login wait's windows and retry delays, the manual wait's windows) pass when
// the test says so, while pauses and time-outs measured on the monotonic clock stay real.
class JumpingClock final : public Clock {
 public:
  SystemTime now() const override { return std::chrono::system_clock::now() + std::chrono::milliseconds(jumped_ms_.load()); }
  SteadyTime monotonic() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  void jump(std::chrono::seconds d) { jumped_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

 private:
  std::atomic<long long> jumped_ms_{0};
};

class RecoveryTest : public TargetBindingTest {
 protected:
  static constexpr const char* kUser = "user01";
  static constexpr const char* kPassword = "pw-Secret-77";

  void SetUp() override {
    TargetBindingTest::SetUp();
    env_.set("QIV_PC_SEALING_KEY_FILE", (dir_.path() / "keys" / "sealing.key").string());
    qiv_app_paths::reload_for_tests();
    qiv_credentials::save_credentials(kUser, kPassword);
    qiv_pc_mobile_runner::_reset_login_page_trackers();
    qiv_single_bet_test_v1_5::clear_site_session();
    previous_clock_ = set_default_clock(clock_);
    standin_ = std::make_unique<AppWindowStandin>(Json{
        {"session_watch", true},
        {"login_page", {{"script_login", true}, {"account", {{"username", kUser}, {"password", kPassword}}}}}});
  }
  void TearDown() override {
    if (worker_.joinable()) {  // a test that failed half-way: stop the wait as Ctrl+C would
      request_console_stop();
      worker_.join();
      reset_console_stop();
    }
    standin_.reset();
    set_default_clock(previous_clock_);
    qiv_pc_mobile_runner::_reset_login_page_trackers();
    qiv_single_bet_test_v1_5::clear_site_session();
    TargetBindingTest::TearDown();
  }

  SimProcess& sim() { return standin_->site().sim(); }
  std::string site_uid() { return sim().control_get("/state")["uid"].get<std::string>(); }
  long long login_requests() { return sim().control_get("/state")["login_requests"].get<long long>(); }

  // The page bound as the runner binds it, with the site session learned from it.
  qiv_pc_mobile_runner::PageSession bound_page() {
    qiv_pc_mobile_runner::PageSession page = qiv_pc_mobile_runner::connect_page();
    EXPECT_TRUE(learn_site_session(*page.ws, page.pending, std::chrono::milliseconds(20000)));
    return page;
  }
  // A look at the page through a connection of the test's own (a person at the browser).
  Json look(const std::string& expression) {
    auto ws = standin_->site().connect_page();
    qiv_single_bet_test_v1_5::PendingEventQueue pending;
    return qiv_pc_mobile_runner::_pc_eval(*ws, &pending, expression, 10);
  }
  // Waits until the loaded page makes `condition` (a page expression) true.
  bool page_comes_to(const std::string& condition) {
    return eventually([&] {
      try {
        return look("(" + condition + ") && document.readyState === 'complete'") == true;
      } catch (const std::exception&) {
        return false;
      }
    });
  }
  // Waits until the page shows the login form (after the shell met a logged-out reply).
  bool shows_login_form() { return page_comes_to("!!document.getElementById('btn_login')"); }
  // No line holds the account's password.
  void expect_no_password(const std::string& text) { EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(kPassword))); }

  std::shared_ptr<JumpingClock> clock_ = std::make_shared<JumpingClock>();
  std::shared_ptr<Clock> previous_clock_;
  std::unique_ptr<AppWindowStandin> standin_;
  std::thread worker_;
  ScopedHook<qiv_rule_runner_v3_5_auto::TrySubmitLoginFn> submit_{qiv_rule_runner_v3_5_auto::_try_submit_login(),
                                                                  qiv_pc_mobile_runner::pc_try_submit_login};
};

}  // namespace qiv::test
