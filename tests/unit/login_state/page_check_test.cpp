// The page check, the data proof behind it and the guarded reads, on chosen snapshots,
// target contexts and market reads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "login_state_fixture.hpp"
#include "qiv_pc_mobile_runner/engine_hooks.hpp"
#include "qiv_pc_mobile_runner/login_state/data_login_proof.hpp"
#include "qiv_pc_mobile_runner/login_state/page_check.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace b = qiv_rule_runner_v3_3;
using qiv_rule_runner_v3_5_auto::BrowserRecoveryNeeded;

// The context reported by default. The data proof compares contexts taken before and after its
// read, so a change of pid or generation between them rejects it.
const Json kContext{{"pid", 42}, {"target_id", "T1"}, {"generation", 1}};

// Adds stubs for the bound-target context and the session health read on top of the login-state
// stubs, with counters for both.
class PageCheck : public LoginStateTest {
 protected:
  void SetUp() override {
    LoginStateTest::SetUp();
    auto& slots = r::login_state_slots();
    // Queued contexts are handed out first, then kContext on every later call; a null entry stands
    // for no context.
    slots.verified_bound_target_context.set([this](auto&) -> Json {
      ++contexts;
      if (contexts_given.empty()) return kContext;
      Json next = contexts_given.front();
      contexts_given.pop_front();
      return next;
    });
    // The read throws when read_error is set, otherwise it returns reads_ok, which decides whether
    // the data read counts as logged in.
    slots.session_health_check.set([this](auto&, auto*) {
      ++reads;
      if (read_error) throw std::runtime_error("read failed");
      return reads_ok;
    });
  }

  // Runs the page check; the recovery message (empty when it returned) and the output.
  std::string check(Json* result = nullptr) {
    // The output is captured even when the check throws, because the catch below runs before
    // capture ends.
    testing::internal::CaptureStdout();
    std::string message;
    try {
      Json d = r::pc_normal_page_check(*ws_, &pending_);
      if (result) *result = d;
    } catch (const BrowserRecoveryNeeded& e) {
      message = e.what();
    }
    out = testing::internal::GetCapturedStdout();
    return message;
  }
  // Time the check spent waiting on the fake clock since the fixture was built.
  std::chrono::milliseconds slept() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonic() - start_);
  }

  std::deque<Json> contexts_given;
  int contexts = 0;
  int reads = 0;
  bool reads_ok = true;
  bool read_error = false;
  std::string out;
  Clock::SteadyTime start_ = clock_->monotonic();
};

// A logged-in shell on the first read returns at once, with no output and no waiting.
TEST_F(PageCheck, LoggedInShellPassesAtOnce) {
  page = shell(true, false);
  Json d;
  EXPECT_EQ(check(&d), "");
  EXPECT_EQ(d["state"], "LOGGED_IN");
  EXPECT_EQ(out, "");
  EXPECT_EQ(slept().count(), 0);
}

// The first read finds the empty page and the second finds the ready form. The check waits 0.15 s
// before its quick re-check, then reports logout through the recovery message.
TEST_F(PageCheck, UnknownThenLoginPageRaisesRecovery) {
  queue = {empty_page()};
  page = login_form();
  probe = Json{{"state", "NOT_VISIBLE"}};
  EXPECT_EQ(check(), "PC 网页登录状态=LOGIN_PAGE_READY");
  EXPECT_NE(out.find("[PC状态] UNKNOWN #1，0.15秒后快速复核：neither login controls nor authenticated QIV shell were "
                     "proven。"),
            std::string::npos);
  EXPECT_NE(out.find("[PC状态] 检测到网页登录已退出，暂停AUTO并进入恢复。"), std::string::npos);
  // Between 150 and 200 ms of fake time: the one 0.15 s pause and nothing longer.
  EXPECT_GE(slept().count(), 150);
  EXPECT_LT(slept().count(), 200);
}

// When the re-check finds the shell, the second record is returned as it is and no data read is
// made.
TEST_F(PageCheck, UnknownThenLoggedInReturnsTheSecondRecord) {
  queue = {empty_page()};
  page = shell(false, true);
  Json d;
  EXPECT_EQ(check(&d), "");
  EXPECT_EQ(d["state"], "LOGGED_IN");
  EXPECT_EQ(reads, 0);
}

// A kick raises its own recovery message. Maintenance raises a different message without a [PC状态]
// line and leaves the latch set.
TEST_F(PageCheck, KickAndMaintenanceRaiseTheirMessages) {
  page["kick"]["required"] = true;
  EXPECT_EQ(check(), "PC 网页需要完成站点重新登入确认");
  EXPECT_NE(out.find("[PC状态] 检测到踢线确认遮罩，暂停AUTO并进入恢复。"), std::string::npos);

  page = login_form();
  page["maintenanceSignals"] = Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH"});
  EXPECT_EQ(check(), "检测到QIV网站维护页");
  EXPECT_EQ(out.find("[PC状态]"), std::string::npos);
  EXPECT_TRUE(r::_pc_login_page_tracker(ws_.get()).second->maintenance_active);
}

// Two clean UNKNOWN reads qualify for the data proof: one health read between two context reads.
// The result is rewritten as LOGGED_IN with the proof, the check count and the target id. The
// proof line must be printed exactly once.
TEST_F(PageCheck, TwoCleanUnknownsProvenByData) {
  page = empty_page();
  Json d;
  EXPECT_EQ(check(&d), "");
  EXPECT_EQ(d["state"], "LOGGED_IN");
  EXPECT_EQ(d["reason"], "AUTHENTICATED_DATA_OK");
  EXPECT_EQ(d["authentication_proof"], "AUTHENTICATED_DATA_OK");
  EXPECT_EQ(d["evidence"]["authenticated_data_checks"], 2);
  EXPECT_EQ(d["target_id"], "T1");
  EXPECT_TRUE(d.contains("network_error_text"));
  EXPECT_NE(out.find("UNKNOWN #2，进入SESSION recovery"), std::string::npos);
  const std::string line = "[PC状态] AUTHENTICATED_DATA_OK：";
  // find equal to rfind means the line appears at most once; the next check makes that exactly
  // once.
  EXPECT_EQ(out.find(line), out.rfind(line));
  EXPECT_NE(out.find(line), std::string::npos);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(contexts, 2);
}

// Each way of failing the proof must end in the same unconfirmed message and never print the proof
// line.
TEST_F(PageCheck, FailedProofsRaiseTheUnconfirmedMessage) {
  page = empty_page();
  const std::string message = "PC 关键登录状态连续无法确认：neither login controls nor authenticated QIV shell were proven";
  struct Way {
    const char* name;
    std::function<void()> arrange;
    int reads;
  };
  const std::vector<Way> ways{
      {"logged-out data reply", [this] { reads_ok = false; }, 1},
      {"read error", [this] { read_error = true; }, 1},
      {"no context before", [this] { contexts_given = {Json(nullptr)}; }, 0},
      {"generation changed during the reads",
       [this] { contexts_given = {kContext, Json{{"pid", 42}, {"target_id", "T1"}, {"generation", 2}}}; }, 1},
      {"browser restarted", [this] { contexts_given = {kContext, Json{{"pid", 43}, {"target_id", "T1"}, {"generation", 1}}}; },
       1},
  };
  // State from the previous way is cleared, because the fixture is shared by all ways in the loop.
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    reads = 0;
    reads_ok = true;
    read_error = false;
    contexts_given.clear();
    way.arrange();
    EXPECT_EQ(check(), message);
    EXPECT_EQ(reads, way.reads);
    EXPECT_EQ(out.find("AUTHENTICATED_DATA_OK"), std::string::npos);
  }
}

// An unverified overlay is not eligible for the data proof, so neither a context nor a read is
// requested.
TEST_F(PageCheck, UnverifiedOverlayReadsNothing) {
  page["kick"]["blockingVisible"] = true;
  EXPECT_EQ(check(), "PC 关键登录状态连续无法确认：an unverified visible overlay blocks the login controls");
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(contexts, 0);
}

// A user interrupt from the read must pass straight through the proof instead of being turned into
// a failed proof.
TEST_F(PageCheck, InterruptPassesTheProof) {
  page = empty_page();
  r::login_state_slots().session_health_check.set([](auto&, auto*) -> bool { throw UserInterrupt{}; });
  testing::internal::CaptureStdout();
  EXPECT_THROW(r::pc_normal_page_check(*ws_, &pending_), UserInterrupt);
  testing::internal::GetCapturedStdout();
}

// A record qualifies only as UNKNOWN with one of four reasons and evidence whose three flags are
// all present and false. Visible controls, a missing flag, missing evidence, another state or a
// non-object record all disqualify it.
TEST_F(PageCheck, EligibilityTable) {
  const Json clean_evidence{{"login_controls", false}, {"authenticated_group_A", false}, {"authenticated_group_B", false}};
  auto record = [&](const char* state, const char* reason, Json evidence) {
    return Json{{"state", state}, {"reason", reason}, {"evidence", evidence}};
  };
  Json partial = clean_evidence;
  partial.erase("authenticated_group_B");
  Json shown = clean_evidence;
  shown["login_controls"] = true;
  const std::vector<std::pair<Json, bool>> table{
      {record("UNKNOWN", "neither login controls nor authenticated QIV shell were proven", clean_evidence), true},
      {record("UNKNOWN", "one or more frames are not readable from the bound target", clean_evidence), true},
      {record("UNKNOWN", "top document has not exposed login or authenticated controls yet", clean_evidence), true},
      {record("UNKNOWN", "pierced DOM/Accessibility probe failed", clean_evidence), true},
      {record("UNKNOWN", "top document is readable; one or more child frames are transitioning", clean_evidence), false},
      {record("UNKNOWN", "an unverified visible overlay blocks the login controls", clean_evidence), false},
      {record("UNKNOWN", "neither login controls nor authenticated QIV shell were proven", shown), false},
      {record("UNKNOWN", "neither login controls nor authenticated QIV shell were proven", partial), false},
      {Json{{"state", "UNKNOWN"}, {"reason", "top-document probe failed: CdpTimeout"}}, false},
      {record("LOGIN_PAGE_LOADING", "neither login controls nor authenticated QIV shell were proven", clean_evidence),
       false},
      {record("WEBSITE_MAINTENANCE", "pierced DOM/Accessibility probe failed", clean_evidence), false},
      {Json("UNKNOWN"), false},
  };
  for (const auto& [details, eligible] : table) {
    SCOPED_TRACE(details.dump());
    EXPECT_EQ(r::_pc_unknown_allows_authenticated_data_proof(details), eligible);
    // For an ineligible record, the proof returns null without asking for a context or a read; the
    // total of zero reads below confirms it.
    if (!eligible) EXPECT_TRUE(r::pc_authenticated_data_login_proof(*ws_, &pending_, details).is_null());
  }
  EXPECT_EQ(reads, 0);
}

// A stub counts the market requests actually sent, so the test can show the page check runs before
// the request.
TEST_F(PageCheck, GuardedReadOnTheLoginPageSendsNoRead) {
  int sent = 0;
  b::fetch_prematch_games_slot().set([&sent](auto&, auto*) {
    ++sent;
    return std::vector<b::GameRecord>{};
  });
  // The runner slots are reset and its engine hooks installed, so the fetch goes through this
  // module's page check.
  r::reset_runner_slots();  // the page check of this module
  r::install_runner_engine_hooks();
  page = login_form();
  testing::internal::CaptureStdout();
  // On the login page the check raises recovery before the fetch, so nothing is sent.
  EXPECT_THROW(b::fetch_prematch_games(*ws_, &pending_), BrowserRecoveryNeeded);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sent, 0);
  page = shell(true, false);
  b::fetch_prematch_games(*ws_, &pending_);
  EXPECT_EQ(sent, 1);
  // Both fetch slots are reset so the stub does not leak into later tests.
  b::fetch_prematch_games_slot().reset();
  b::fetch_live_games_slot().reset();
}

// The form view is true on the ready form and false on the shell. A kick raises
// PCLoginStateUnknown carrying the full record, and maintenance raises PCMaintenanceWait.
TEST_F(PageCheck, LoginFormView) {
  EXPECT_TRUE(r::pc_login_form_visible(*ws_, &pending_));
  page = shell(true, false);
  EXPECT_FALSE(r::pc_login_form_visible(*ws_, &pending_));
  page = login_form();
  page["kick"]["required"] = true;
  try {
    r::pc_login_form_visible(*ws_, &pending_);
    FAIL();
  } catch (const r::PCLoginStateUnknown& e) {
    EXPECT_EQ(std::string(e.what()),
              "网页登录状态无法确认：verified #alert_kick double-login overlay requires acknowledgement");
    EXPECT_EQ(e.details()["state"], "KICK_ACK_REQUIRED");
  }
  page = login_form();
  page["maintenanceSignals"] = Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH"});
  testing::internal::CaptureStdout();
  EXPECT_THROW(r::pc_login_form_visible(*ws_, &pending_), r::PCMaintenanceWait);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace qiv::test
