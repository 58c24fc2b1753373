/*
 * Sets up the login-state tests on top of PageStateTest. SetUp installs stubs in the login-state
 * slots: the top-page read hands out queued snapshots first, then repeats `page`, after optionally
 * throwing through snapshot_error, and the deep control probe returns `probe`. Both stubs count
 * their calls, and SetUp then binds target T1 into ws_. TearDown restores the real slots before
 * the base teardown. login_form, empty_page and shell build snapshot shapes, each derived from the
 * one before, and classify runs pc_login_state_details on the bound socket.
 */
#pragma once
// Ground of the login-state tests: the page-state ground (fake clock, empty trackers and
// binding) with the classifier's page reads replaced by snapshots and probe results the
// test chooses, and snapshot builders for the page shapes the site shows.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "../page_state/page_state_fixture.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"

namespace qiv::test {

// Tests change page, queue, probe or snapshot_error between calls to steer what the classifier
// reads next.
class LoginStateTest : public PageStateTest {
 protected:
  // The base SetUp runs first so that the clock, trackers and binding exist before the stubs and
  // bind("T1") use them.
  void SetUp() override {
    PageStateTest::SetUp();
    auto& slots = qiv_pc_mobile_runner::login_state_slots();
    // snapshot_error runs before the queue is touched, so a failing read consumes no queued
    // snapshot but still counts in snapshots.
    slots.top_page_evidence.set([this](auto&, auto*) -> Json {
      ++snapshots;
      if (snapshot_error) snapshot_error();
      // Once the queue is empty, every read returns a copy of the current page, so later edits to
      // page take effect on the next call.
      if (queue.empty()) return page;
      Json next = queue.front();
      queue.pop_front();
      return next;
    });
    // The probe stub ignores its arguments and returns probe, counting each call so tests can
    // assert whether the deep probe ran.
    slots.deep_login_controls.set([this](auto&, auto*) -> Json {
      ++probes;
      return probe;
    });
    ws_ = bind("T1");
  }
  // The slots are reset first so no stub that captures this outlives the fixture.
  void TearDown() override {
    qiv_pc_mobile_runner::reset_login_state_slots();
    PageStateTest::TearDown();
  }

  // The ready baseline: a QIV URL, a complete document, all three login controls, a passed and
  // enabled button, no overlay, kick, maintenance or frames.
  static Json login_form() {
    return Json{{"documentUrl", qiv_pc_mobile_runner::QIV_URL()},
                {"title", "QIV 体育"},
                {"readyState", "complete"},
                {"login", {{"user", true}, {"password", true}, {"submit", true}}},
                {"loginButtonHitTest", true},
                {"loginButtonEnabled", true},
                {"loadingOverlayVisible", false},
                {"authenticated", Json::object()},
                {"kick", {{"required", false}, {"blockingVisible", false}, {"loginClickable", true}}},
                {"maintenanceSignals", Json::array()},
                {"maintenanceSources", Json::array()},
                {"readableFrames", 0},
                {"frameDetails", Json::array()},
                {"inaccessibleFrames", 0}};
  }
  // A site document with neither login controls nor shell.
  static Json empty_page() {
    // Starts from the ready form so every other key stays clean; only the controls and button
    // checks are switched off.
    Json p = login_form();
    p["login"] = {{"user", false}, {"password", false}, {"submit", false}};
    p["loginButtonHitTest"] = false;
    p["loginButtonEnabled"] = false;
    return p;
  }
  // Group A adds four authenticated keys and group B adds five. Both groups together give nine, on
  // top of an empty page with no login controls.
  static Json shell(bool a, bool b) {
    Json p = empty_page();
    Json shown = Json::object();
    if (a) shown.update({{"home", true}, {"header", true}, {"body", true}, {"accountMenu", true}});
    if (b) shown.update({{"main", true}, {"bottomNav", true}, {"betslip", true}, {"todayWagers", true}, {"livePage", true}});
    p["authenticated"] = shown;
    return p;
  }

  // top_only is passed through unchanged; the default false lets the classifier use the deep
  // probe.
  Json classify(bool top_only = false) {
    return qiv_pc_mobile_runner::pc_login_state_details(*ws_, &pending_, top_only);
  }

  Json page = login_form();
  // Drained front first before page is used again.
  std::deque<Json> queue;  // snapshots handed out first, one per call
  // When set, it is called on every snapshot read; a throwing function makes that read fail.
  std::function<void()> snapshot_error;
  // The default probe finds no visible username, password or button.
  Json probe = Json{{"state", "NOT_VISIBLE"}, {"username", nullptr}, {"password", nullptr}, {"login_button", nullptr}};
  int snapshots = 0;
  int probes = 0;
  std::shared_ptr<qiv_pc_mobile_runner::PageSocket> ws_;
  qiv_single_bet_test_v1_5::PendingEventQueue pending_;
};

}  // namespace qiv::test
