// The maintenance episode on virtual time: its cadence, heartbeat, the recovery flag,
// its ends, and the recovery navigation's cooldown across episodes of one generation.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "maintenance_test.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/maintenance/episode.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_round.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/recovery/browser_recovery_flag.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// Three canned classifications: a maintenance page, a ready login page that ends an episode, and
// an unreadable page.
const Json kMaintenance = {{"state", "WEBSITE_MAINTENANCE"},
                           {"maintenance_signals", {"WEBSITE_SYSTEM_MAINTENANCE_ZH"}},
                           {"login_page_ready_state", "complete"}};
const Json kLoginPage = {{"state", "LOGIN_PAGE_READY"}, {"login_page_ready_state", "complete"}};
const Json kUnreadable = {{"state", "UNKNOWN"}, {"login_page_ready_state", "UNKNOWN"}};

// A page socket that answers the recovery navigation's three commands.
struct NavigablePage {
  // The raw pointer is taken before ownership moves into the PageSocket; it stays valid while
  // socket holds the fake.
  explicit NavigablePage(std::shared_ptr<FakeClock> clock) {
    auto fake = std::make_unique<FakeBrowserSocket>(clock);
    browser = fake.get();
    browser->on("Network.setCacheDisabled", [](const Json& c) { return std::vector<Json>{FakeBrowserSocket::reply(c)}; });
    browser->on("Page.navigate", [](const Json& c) {
      return std::vector<Json>{FakeBrowserSocket::reply(c, {{"frameId", "F"}, {"loaderId", "L"}})};
    });
    // Page.navigate replies with a frameId and loaderId, which the navigation result line reports
    // as present.
    socket = std::make_shared<r::PageSocket>(std::move(fake), "ws://fake");
  }
  FakeBrowserSocket* browser;
  std::shared_ptr<r::PageSocket> socket;
};

class EpisodeTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    // The episode checks it is still on T1; tests change this binding to end an episode.
    r::set_bound_target_id("T1");
    auto& slots = r::maintenance_slots();
    // Each connect makes a new page and runs on_connect first, so tests can rebind the target at a
    // chosen connect count.
    slots.connect_page.set([this] {
      ++connects;
      if (on_connect) on_connect();
      pages.push_back(std::make_unique<NavigablePage>(time.clock));
      return r::PageSession{pages.back()->socket, {}};
    });
    // Each read is stamped with its time since start. Entries in states are returned in order, a
    // string entry makes that read throw, and reads past the end return the ready login page.
    slots.login_state_details.set([this](r::WebSocket&, r::PendingEventQueue*) {
      read_at.push_back(time.seconds() - start);
      const size_t i = read_at.size() - 1;
      if (i < states.size()) {
        if (states[i].is_string()) throw std::runtime_error("page read failed");
        return states[i];
      }
      return kLoginPage;
    });
    slots.probe_site_recovery.set([this](r::WebSocket&, r::PendingEventQueue*, r::PCLoginPageTracker&) {
      const size_t i = probes++;
      // Rounds past the list report maintenance, keeping the episode going.
      return i < outcomes.size() ? outcomes[i] : std::string(r::PROBE_MAINTENANCE);
    });
    // The real wait, with slices that move the fake clock exactly.
    slots.wait_for_maintenance_poll.set([this](double seconds) {
      return r::pc_wait_for_maintenance_poll(seconds, nullptr, [this](double slice) {
        time.clock->advance(std::chrono::milliseconds(std::llround(slice * 1000)));
      });
    });
    start = time.seconds();
  }
  r::PCLoginPageTracker& tracker() { return *r::_pc_login_page_tracker().second; }
  // Collects navigation URLs from every page the episode connected, in connect order.
  std::vector<std::string> navigations() {
    std::vector<std::string> urls;
    for (const auto& page : pages)
      for (const auto& c : page->browser->sent_of("Page.navigate")) urls.push_back(c["params"]["url"]);
    return urls;
  }

  // states[i] answers the i-th page read of the current episode.
  std::vector<Json> states;         // classification per page read; a text throws
  std::vector<std::string> outcomes;  // site probe outcome per round
  std::vector<double> read_at;
  size_t probes = 0;
  int connects = 0;
  std::function<void()> on_connect;
  std::vector<std::unique_ptr<NavigablePage>> pages;
  double start = 0;
};

// Thirteen maintenance reads then a login page. Reads come every 30 s up to 300 s, then every 60
// s: 360, 420, 480, 540, fourteen reads in all. Each maintenance read gets one probe. The
// heartbeat prints once, at 300 s, and EXIT at 540 s.
TEST_F(EpisodeTest, WaitsThirtySecondsTenTimesThenSixtyWithOneHeartbeat) {
  states.assign(13, kMaintenance);
  r::pc_wait_for_website_maintenance(kMaintenance);
  const std::vector<double> expected = {30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 360, 420, 480, 540};
  ASSERT_EQ(read_at.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(read_at[i], expected[i], 1e-3) << i;
  EXPECT_EQ(probes, 13u);
  const std::string& out = output();
  EXPECT_EQ(count_of(out, "[PC维护] ENTER WEBSITE_MAINTENANCE"), 1) << out;
  EXPECT_EQ(count_of(out, "[PC维护] STILL_MAINTENANCE"), 1) << out;
  EXPECT_NE(out.find("[PC维护] STILL_MAINTENANCE duration=300.0s; last_probe=PROBE_MAINTENANCE; last_probe_age=0.0s; "
                     "proofs=0; nav_attempts=0; last_nav_age=UNKNOWN"),
            std::string::npos)
      << out;
  EXPECT_EQ(count_of(out, "[PC维护探测] action=START"), 13) << out;
  EXPECT_EQ(count_of(out, "[PC维护] EXIT WEBSITE_MAINTENANCE duration=540.0s"), 1) << out;
  EXPECT_FALSE(tracker().maintenance_active);
  EXPECT_EQ(connects, 1);
  // Each socket the episode opened must be closed when it ends.
  for (const auto& page : pages) EXPECT_FALSE(page->socket->is_open());
}

// The latch was entered 400 s earlier, so the episode starts on the 60 s cadence. It prints no
// ENTER line, and its first heartbeat reports 400 s with no probe yet.
TEST_F(EpisodeTest, ReEnteredLatchKeepsItsAgeAndPrintsNoEnterLine) {
  r::_pc_enter_website_maintenance(nullptr, kMaintenance);
  time.clock->advance(std::chrono::seconds(400));
  output();
  testing::internal::CaptureStdout();
  const double entered = time.seconds();
  states = {kMaintenance};
  r::pc_wait_for_website_maintenance(kMaintenance);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_at.size(), 2u);
  EXPECT_NEAR(read_at[0] + start, entered + 60, 1e-3);  // already past 300 s: the slow wait
  EXPECT_EQ(out.find("ENTER WEBSITE_MAINTENANCE"), std::string::npos) << out;
  EXPECT_NE(out.find("[PC维护] STILL_MAINTENANCE duration=400.0s; last_probe=NONE; last_probe_age=UNKNOWN"),
            std::string::npos)
      << out;
}

// Each failed read reconnects, so two failures give three connects. The unreadable page is neither
// probed nor released. Only the fourth read, maintenance, is probed, and the fifth, a login page,
// ends the episode.
TEST_F(EpisodeTest, ReadFailuresReconnectAndNeverProbe) {
  states = {Json("x"), Json("x"), kUnreadable, kMaintenance};
  r::pc_wait_for_website_maintenance(kMaintenance);
  const std::string& out = output();
  EXPECT_EQ(count_of(out, "[PC维护探测] action=ERROR stage=current_dom error_type=runtime_error"), 2) << out;
  EXPECT_EQ(connects, 3);
  EXPECT_EQ(probes, 1u);  // the unreadable page is neither probed nor released
  EXPECT_EQ(read_at.size(), 5u);
  for (const auto& page : pages) EXPECT_FALSE(page->socket->is_open());
}

// The second connect rebinds to T2, so after the forced reconnect the episode ends before reading
// again. There is no EXIT line and the latch stays set.
TEST_F(EpisodeTest, AnotherBoundTargetEndsWithoutExit) {
  states.assign(3, kMaintenance);
  on_connect = [this] {
    if (connects == 2) r::set_bound_target_id("T2");
  };
  states[0] = Json("x");  // forces the reconnect
  r::pc_wait_for_website_maintenance(kMaintenance);
  const std::string& out = output();
  EXPECT_EQ(out.find("EXIT WEBSITE_MAINTENANCE"), std::string::npos) << out;
  EXPECT_EQ(read_at.size(), 1u);
  r::set_bound_target_id("T1");
  EXPECT_TRUE(tracker().maintenance_active);
  for (const auto& page : pages) EXPECT_FALSE(page->socket->is_open());
}

// A missing target from the probe ends the episode quietly and keeps the latch. Next, with the
// site probe back to its default and the maintenance probe reporting two proofs and a confirmed
// recovery, the fresh reload's logic_error propagates. In both cases the socket is already closed.
TEST_F(EpisodeTest, TargetAndIdentityFailuresEndQuietlyAndOtherFailuresPassWithTheSocketClosed) {
  states = {kMaintenance};
  r::maintenance_slots().probe_site_recovery.set(
      [](r::WebSocket&, r::PendingEventQueue*, r::PCLoginPageTracker&) -> std::string {
        throw r::PCPageTargetMissing("gone");
      });
  EXPECT_NO_THROW(r::pc_wait_for_website_maintenance(kMaintenance));
  EXPECT_TRUE(tracker().maintenance_active);
  EXPECT_FALSE(pages.back()->socket->is_open());

  r::maintenance_slots().fresh_reload_once.set(
      [](r::WebSocket&, r::PendingEventQueue*, r::PCLoginPageTracker&) -> bool { throw std::logic_error("boom"); });
  r::maintenance_slots().probe_site_recovery.reset();
  r::maintenance_slots().run_maintenance_probe.set([](r::WebSocket&, r::PendingEventQueue*, r::PCLoginPageTracker& t) {
    t.maintenance_recovery_proofs = 2;
    return std::string(r::PROBE_RECOVERY_CONFIRMED);
  });
  read_at.clear();
  EXPECT_THROW(r::pc_wait_for_website_maintenance(kMaintenance), std::logic_error);
  EXPECT_FALSE(pages.back()->socket->is_open());
}

// Episode 1 navigates once, after its second confirmed proof; an unknown outcome between proofs
// appears as PROBE_UNKNOWN. Episode 2 of the same generation keeps the pending navigation and its
// timestamp. Its proofs must wait out the cooldown, so the second navigation lands exactly one
// cooldown after the first.
TEST_F(EpisodeTest, TwoProofsNavigateOnceAndTheCooldownHoldsAcrossEpisodes) {
  // The page target goes stale at the fifth page read of each episode: the episode ends
  // quietly and leaves the latch to the next one.
  r::maintenance_slots().login_state_details.set([&](r::WebSocket&, r::PendingEventQueue*) {
    // Reads after the fourth throw PCPageTargetStale, which ends each episode quietly with the
    // latch kept.
    read_at.push_back(time.seconds() - start);
    if (read_at.size() > 4) throw r::PCPageTargetStale("stale");
    return kMaintenance;
  });
  // Episode 1: confirmed, other, confirmed, confirmed: one navigation, in the fourth pass.
  outcomes = {r::PROBE_RECOVERY_CONFIRMED, "SOMETHING", r::PROBE_RECOVERY_CONFIRMED, r::PROBE_RECOVERY_CONFIRMED};
  r::pc_wait_for_website_maintenance(kMaintenance);
  std::string out = output();
  EXPECT_EQ(navigations(), std::vector<std::string>{r::QIV_URL()});
  EXPECT_NE(out.find("action=RESULT result=PROBE_UNKNOWN"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "candidate_count=2"), 1) << out;
  EXPECT_EQ(count_of(out, "[PC维护恢复] RECOVERY_CONFIRMED proofs=2 navigation_attempt=1"), 1) << out;
  EXPECT_NE(out.find("[PC维护恢复] NAVIGATE_RESULT=PASS RECOVERY_NAVIGATION_RESULT=COMMAND_ACCEPTED frameId=True "
                     "loaderId=True"),
            std::string::npos)
      << out;
  // The latch survives the stale end, with the navigation still pending for the next episode.
  EXPECT_TRUE(tracker().maintenance_active);
  EXPECT_TRUE(tracker().maintenance_navigation_pending);
  const double navigated_at = *tracker().maintenance_last_navigation_at;

  // Episode 2 of the same generation: its first pass finds the landing still in
  // maintenance (and so does the pass after its own navigation); two
  // proofs 60 and 90 s after the navigation wait for the cooldown; the confirmed round
  // 120 s after it navigates again.
  testing::internal::CaptureStdout();
  // Counters are reset so episode 2's outcomes start from its first probe round.
  read_at.clear();
  probes = 0;
  outcomes = {r::PROBE_RECOVERY_CONFIRMED, r::PROBE_RECOVERY_CONFIRMED, r::PROBE_RECOVERY_CONFIRMED,
              r::PROBE_MAINTENANCE};
  r::pc_wait_for_website_maintenance(kMaintenance);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(navigations().size(), 2u) << out;
  EXPECT_EQ(out.find("ENTER WEBSITE_MAINTENANCE"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "[PC维护恢复] LANDING_STILL_MAINTENANCE；继续fresh探测，AUTO保持暂停"), 2) << out;
  EXPECT_EQ(out.find("[PC维护恢复] LANDING_STILL_MAINTENANCE"), 0u) << out;
  EXPECT_EQ(count_of(out, "candidate_count=2"), 2) << out;
  EXPECT_EQ(count_of(out, "RECOVERY_CONFIRMED proofs=2 navigation_attempt=2"), 1) << out;
  EXPECT_NEAR(*tracker().maintenance_last_navigation_at - navigated_at, r::PC_MAINTENANCE_NAVIGATION_COOLDOWN_SECONDS,
              1e-3);
  // After the second navigation the proof count is back to zero.
  EXPECT_EQ(tracker().maintenance_recovery_proofs, 0);
}

// With the flag written during the third 0.25 s slice, the 60 s wait returns true after three
// slices and deletes the flag. Without it, 0.6 s is slept as 0.25, 0.25 and a 0.1 s remainder and
// returns false. A zero wait still takes a waiting flag without sleeping.
TEST_F(MaintenanceTest, RecoveryFlagCutsTheWaitToOneSliceAndIsConsumed) {
  const auto flag = r::browser_recovery_request_path();
  double now = 0;
  std::vector<double> slices;
  bool write_flag = true;
  auto clock = [&] { return now; };
  auto sleeper = [&](double s) {
    slices.push_back(s);
    now += s;
    if (write_flag && slices.size() == 3) std::ofstream(flag) << "1";
  };
  EXPECT_TRUE(r::pc_wait_for_maintenance_poll(60, clock, sleeper));
  EXPECT_EQ(slices, (std::vector<double>{0.25, 0.25, 0.25}));
  EXPECT_FALSE(std::filesystem::exists(flag));

  slices.clear();
  write_flag = false;
  EXPECT_FALSE(r::pc_wait_for_maintenance_poll(0.6, clock, sleeper));
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_NEAR(slices[2], 0.1, 1e-9);

  std::ofstream(flag) << "1";
  slices.clear();
  EXPECT_TRUE(r::pc_wait_for_maintenance_poll(0, clock, sleeper));  // even a zero wait takes the flag
  EXPECT_TRUE(slices.empty());
  EXPECT_FALSE(std::filesystem::exists(flag));

  // On the process-wide clock by default.
  const double before = time.seconds();
  EXPECT_FALSE(r::pc_wait_for_maintenance_poll(30));
  EXPECT_NEAR(time.seconds() - before, 30, 0.2);
}

}  // namespace
}  // namespace qiv::test
