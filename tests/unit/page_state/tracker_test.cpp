// The tracker table (key, pruning) and the maintenance latch with its two lines, on a
// fake clock.
#include <gtest/gtest.h>

#include "page_state_fixture.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
using std::chrono::milliseconds;

class LoginPageTrackers : public PageStateTest {};

TEST_F(LoginPageTrackers, KeyOfTheBoundTargetGeneration) {
  EXPECT_EQ(r::_pc_login_page_key(nullptr), (r::PCLoginPageKey{"<unbound>", 0}));
  auto first = bind("T1");
  EXPECT_EQ(r::_pc_login_page_key(first.get()), (r::PCLoginPageKey{"T1", 1}));
  auto [key, tracker] = r::_pc_login_page_tracker(first.get());
  EXPECT_EQ(r::_pc_login_page_tracker(nullptr).second, tracker);  // no socket: the current generation

  auto second = bind("T2");
  EXPECT_THROW(r::_pc_login_page_tracker(first.get()), r::PCPageTargetGenerationChanged);
  EXPECT_FALSE(first->is_open());
  EXPECT_EQ(r::_pc_login_page_tracker_keys(), (std::vector<r::PCLoginPageKey>{{"T1", 1}}));  // table untouched
  EXPECT_NE(r::_pc_login_page_tracker(second.get()).second, tracker);
  r::set_bound_target_id("");
  EXPECT_EQ(r::_pc_login_page_key(nullptr), (r::PCLoginPageKey{"<unbound>", 2}));
}

TEST_F(LoginPageTrackers, PrunedOldestFirstKeepingTheCurrent) {
  for (int n = 1; n <= 12; ++n) r::_pc_login_page_tracker(bind("T" + std::to_string(n)).get());
  EXPECT_EQ(r::_pc_login_page_tracker_keys().size(), 12u);  // twelve are left alone

  r::_pc_login_page_tracker(bind("T13").get());
  const std::vector<r::PCLoginPageKey> expected = {{"T6", 6},   {"T7", 7},   {"T8", 8},   {"T9", 9},
                                                   {"T10", 10}, {"T11", 11}, {"T12", 12}, {"T13", 13}};
  EXPECT_EQ(r::_pc_login_page_tracker_keys(), expected);
}

class MaintenanceLatch : public PageStateTest {
 protected:
  std::string entered(const Json& details) {
    testing::internal::CaptureStdout();
    tracker_ = r::_pc_enter_website_maintenance(nullptr, details);
    return testing::internal::GetCapturedStdout();
  }
  std::string released() {
    testing::internal::CaptureStdout();
    r::_pc_exit_website_maintenance(*tracker_);
    return testing::internal::GetCapturedStdout();
  }
  r::PCLoginPageTrackerPtr tracker_;
};

const Json kSignals = {{"state", "WEBSITE_MAINTENANCE"},
                       {"maintenance_signals",
                        Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH", "SYSTEM_MAINTENANCE_ZH", "SYSTEM_MAINTENANCE_ZH",
                                     "STRAY_WORD"})}};

TEST_F(MaintenanceLatch, EntryAndReleaseLines) {
  bind("T1");
  EXPECT_EQ(entered(kSignals),
            "[PC维护] ENTER WEBSITE_MAINTENANCE evidence=SYSTEM_MAINTENANCE_ZH,WEBSITE_SYSTEM_MAINTENANCE_ZH"
            "；AUTO已安全暂停；EXECUTION_GATE=CLOSED。\n");
  EXPECT_TRUE(tracker_->maintenance_active);
  EXPECT_EQ(tracker_->maintenance_signals,
            (std::vector<std::string>{"SYSTEM_MAINTENANCE_ZH", "WEBSITE_SYSTEM_MAINTENANCE_ZH"}));
  const double started = tracker_->maintenance_started_at;

  advance(milliseconds(5000));
  EXPECT_EQ(entered(Json{{"maintenance_signals", Json::array({"SYSTEM_MAINTENANCE_EN"})}}), "");
  EXPECT_EQ(tracker_->maintenance_started_at, started);
  EXPECT_EQ(tracker_->maintenance_signals.size(), 2u);
  EXPECT_EQ(r::_pc_latched_maintenance_details(*tracker_),
            (Json{{"state", "WEBSITE_MAINTENANCE"},
                  {"reason", "last explicit maintenance evidence awaits a readable QIV document"},
                  {"maintenance_signals", Json::array({"SYSTEM_MAINTENANCE_ZH", "WEBSITE_SYSTEM_MAINTENANCE_ZH"})},
                  {"maintenance_probe_unavailable", true}}));

  advance(milliseconds(7340));
  EXPECT_EQ(released(), "[PC维护] EXIT WEBSITE_MAINTENANCE duration=12.3s\n[PC恢复] 开始重新核验网页状态\n");
  EXPECT_FALSE(tracker_->maintenance_active);
  EXPECT_EQ(released(), "");  // not latched: nothing
}

TEST_F(MaintenanceLatch, EntryWithoutEvidenceAndAClockGoingBack) {
  EXPECT_EQ(entered(Json::object()),
            "[PC维护] ENTER WEBSITE_MAINTENANCE evidence=；AUTO已安全暂停；EXECUTION_GATE=CLOSED。\n");
  EXPECT_EQ(r::_pc_latched_maintenance_details(*tracker_)["maintenance_signals"], Json::array());
  tracker_->maintenance_started_at += 100;  // a start after now
  EXPECT_EQ(released(), "[PC维护] EXIT WEBSITE_MAINTENANCE duration=0.0s\n[PC恢复] 开始重新核验网页状态\n");
}

TEST_F(MaintenanceLatch, SecondEpisodeKeepsNavigationHistoryOnly) {
  entered(kSignals);
  tracker_->maintenance_navigation_attempts = 2;
  tracker_->maintenance_last_navigation_at = 77.0;
  tracker_->maintenance_recovery_proofs = 1;
  tracker_->maintenance_probe_no = 4;
  tracker_->maintenance_last_probe_result = "PROBE_MAINTENANCE";
  released();
  entered(kSignals);
  EXPECT_EQ(tracker_->maintenance_navigation_attempts, 2);
  EXPECT_EQ(tracker_->maintenance_last_navigation_at, 77.0);
  EXPECT_EQ(tracker_->maintenance_recovery_proofs, 0);
  EXPECT_EQ(tracker_->maintenance_probe_no, 0);
  EXPECT_EQ(tracker_->maintenance_last_probe_result, "NONE");
}

TEST_F(MaintenanceLatch, OnlyFrameSourcesAreKept) {
  entered(Json{{"maintenance_signals", Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH"})},
               {"maintenance_sources",
                Json::array({Json{{"url", "https://site.example/top?x=1"}, {"depth", 0}},
                             Json{{"url", "https://Frame.example/m/notice?token=s"}, {"depth", 1}},
                             Json{{"url", "https://frame.example/no-depth"}}, Json("not a record")})}});
  EXPECT_EQ(tracker_->maintenance_source_urls, (std::vector<std::string>{"https://frame.example/m/notice"}));
}

TEST_F(MaintenanceLatch, ReleaseClearsTheLoadFactsButNotTheSeenEvents) {
  entered(kSignals);
  tracker_->loading_started_at = 3.0;
  tracker_->network_seen.emplace("Network.requestWillBeSent", "1");
  tracker_->network_requests["1"] = Json{{"url", "https://site.example/"}, {"type", "Document"}, {"frame_id", "F"}};
  tracker_->network_failure = true;
  tracker_->network_error_text = "net::ERR_ABORTED";
  tracker_->last_diagnostic_signature = Json::array({"x"});
  released();
  EXPECT_FALSE(tracker_->loading_started_at);
  EXPECT_EQ(tracker_->network_seen.size(), 1u);
  EXPECT_TRUE(tracker_->network_requests.empty());
  EXPECT_FALSE(tracker_->network_failure);
  EXPECT_EQ(tracker_->network_error_text, "");
  EXPECT_TRUE(tracker_->last_diagnostic_signature.is_null());
}

}  // namespace
}  // namespace qiv::test
