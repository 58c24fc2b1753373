/*
 * Builds an App on a fresh QWidget root with a signed-in session, after swapping its collaborators
 * for lambdas that append their names to calls_, so tests can check which parts ran and in what
 * order. SetUp installs a fixed 1920x1040 work area and keeps the previous function, which
 * TearDown puts back after destroying the App and then its root. The prompts record their title
 * and message and answer with answer_yes_. A test that builds a second App must first reset app_
 * and delete root_, as the looping tests do. process_events_for drives Qt timers in real time.
 */
#pragma once
// An App on a real (offscreen) root window with every part recorded, a fixed work
// area, and a packaged layout of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace qiv_pc_control::test {

// The session carries a fixed token, username "qiv-tester" and an empty user_id, so the account id
// passed in is the only identity under test; the construction tests search the log for this token
// to check that it is never written.
inline std::shared_ptr<qiv_api_auth::AuthManager> manager_with_session(const std::string& account_id) {
  auto manager = std::make_shared<qiv_api_auth::AuthManager>();
  auto s = std::make_shared<qiv_api_auth::AuthSession>();
  s->access_token = "SECRET-TOKEN-abc123";
  s->username = "qiv-tester";
  s->user_id = "";
  s->account_id = account_id;
  manager->set_session(s);
  return manager;
}

// Each processEvents call is capped at 10 ms, so the loop returns at most about 10 ms after ms has
// passed; timers fire on the real clock, not a simulated one.
inline void process_events_for(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A widgets application has to exist before any QWidget is created.
    qiv::test::ensure_qt_widgets_application();
    // Only the parts set below are replaced; the rest keep the values idle_app_parts gives.
    parts_ = idle_app_parts();
    parts_.drain_log_queue = [this](App&) { calls_.push_back("drain_log_queue"); };
    parts_.open_mobile_browser = [this](App&) {
      calls_.push_back("open_mobile_browser");
      return false;
    };
    parts_.periodic_embed_check = [this](App&) { calls_.push_back("periodic_embed_check"); };
    parts_.start_support_unread_polling = [this](App&) { calls_.push_back("start_support_unread_polling"); };
    parts_.schedule_api_auth_tick = [this](App&) { calls_.push_back("schedule_api_auth_tick"); };
    parts_.start_txt_inbox_polling = [this](App&, bool) { calls_.push_back("start_txt_inbox_polling"); };
    // The clearing variant gets its own "(clear)" suffix, so a test can count exactly the calls
    // that asked to clear.
    parts_.stop_support_unread_polling = [this](App&, bool clear) {
      calls_.push_back(clear ? "stop_support_unread_polling(clear)" : "stop_support_unread_polling");
    };
    parts_.cleanup_owned_chrome = [this](App&, const std::string& reason) {
      calls_.push_back("cleanup_owned_chrome " + reason);
    };
    parts_.stop_auto = [this](App&, const std::string& reason, const std::string& caller) {
      calls_.push_back("stop_auto " + reason + " " + caller);
    };
    prompts_.ask_yes_no = [this](QWidget*, const std::string& title, const std::string& message) {
      calls_.push_back("ask " + title + " " + message);
      return answer_yes_;
    };
    prompts_.show_error = [this](QWidget*, const std::string& title, const std::string& message) {
      calls_.push_back("error " + title + " " + message);
    };
    // set returns the function it replaces; TearDown hands it back so other tests keep their own
    // work area.
    previous_area_ = active_work_area_slot().set([](QWidget*) { return WorkArea{0, 0, 1920, 1040}; });
  }
  void TearDown() override {
    // The App goes first, so it never outlives the widget it was built on; a root that Qt already
    // deleted leaves the QPointer null, and deleting null does nothing.
    app_.reset();
    delete root_.data();
    active_work_area_slot().set(previous_area_);
  }

  // Overwrites root_ and app_ without freeing them, so a second call in one test must come after
  // app_.reset() and delete root_.data().
  App& make_app(const std::string& account_id = "acct-42") {
    root_ = new QWidget;
    app_ = std::make_unique<App>(root_, manager_with_session(account_id), parts_, prompts_);
    return *app_;
  }
  // Counts exact matches only; "stop_support_unread_polling" and its "(clear)" form are counted
  // separately.
  int count(const std::string& call) const { return static_cast<int>(std::count(calls_.begin(), calls_.end(), call)); }
  std::string control_log() const { return qiv::test::read_all(CONTROL_LOG_PATH()); }

  qiv::test::PackagedLayout layout_{qiv::test::cert_path("ca.crt")};
  AppParts parts_;
  Prompts prompts_;
  bool answer_yes_ = true;
  std::vector<std::string> calls_;
  // A QPointer becomes null once Qt deletes the widget, which lets tests see that closing really
  // destroyed the root.
  QPointer<QWidget> root_;
  std::unique_ptr<App> app_;
  std::function<WorkArea(QWidget*)> previous_area_;
};

}  // namespace qiv_pc_control::test
