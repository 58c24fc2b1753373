/*
 * Runs a website-maintenance episode as a poll loop over one shared PCLoginPageTracker. Each pass
 * prints a heartbeat at most every 300 s. It then waits 30 s, or 60 s once the episode is 300 s
 * old, or until a browser recovery request cuts the wait short. After that it reads the page
 * through the maintenance slots, on the episode's own lazily opened connection. A page still in
 * maintenance gets a site probe, and once enough recovery proofs have gathered, one fresh reload.
 * A ready page releases the latch. A changed target, a target-health error or a browser-identity
 * error ends the episode without releasing it.
 */
#include "qiv_pc_mobile_runner/maintenance/episode.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/maintenance/maintenance_slots.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_round.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv_pc_chrome_identity::ChromeIdentityError;

std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Age in seconds with one decimal, or UNKNOWN when the time stamp was never set. For example,
// since 100.0 and now 112.34 give "12.3s".
std::string age_text(const std::optional<double>& since, double now) {
  return since ? one_decimal(now - *since) + "s" : "UNKNOWN";
}

void print_heartbeat(const PCLoginPageTracker& t, double now, double duration) {
  // An empty probe result prints as NONE.
  const std::string last = t.maintenance_last_probe_result.empty() ? "NONE" : t.maintenance_last_probe_result;
  print_line("[PC维护] STILL_MAINTENANCE duration=" + one_decimal(duration) + "s; last_probe=" + last +
             "; last_probe_age=" + age_text(t.maintenance_last_probe_at, now) +
             "; proofs=" + std::to_string(t.maintenance_recovery_proofs) +
             "; nav_attempts=" + std::to_string(t.maintenance_navigation_attempts) +
             "; last_nav_age=" + age_text(t.maintenance_last_navigation_at, now));
}

// The episode's own page connection: opened lazily, closed at every end.
class EpisodePage {
 public:
  // Closing in the destructor means every return and every exception out of the episode loop also
  // closes the page socket.
  ~EpisodePage() { close(); }
  bool open() const { return page_.has_value(); }
  PageSession& session() { return *page_; }
  void connect() { page_ = maintenance_slots().connect_page.get()(); }
  // noexcept because it runs from the destructor. page_ is reset even when ws->close throws, so
  // open() turns false and the next pass connects anew.
  void close() noexcept {
    if (!page_) return;
    try {
      if (page_->ws) page_->ws->close();
    } catch (...) {
    }
    page_.reset();
  }

 private:
  std::optional<PageSession> page_;
};

}  // namespace

bool pc_wait_for_maintenance_poll(double poll_seconds, std::function<double()> clock,
                                  std::function<void(double)> sleeper) {
  // Null callables fall back to the process-wide monotonic clock and the runner's sleep.
  if (!clock) clock = pc_monotonic_seconds;
  if (!sleeper) sleeper = runner_sleep;
  // A negative poll counts as 0, so the deadline is now. The loop still checks the recovery flag
  // once before it returns false.
  const double deadline = clock() + std::max(0.0, poll_seconds);
  for (;;) {
    if (runner_slots().pc_consume_browser_recovery_request.get()()) return true;
    const double remaining = deadline - clock();
    if (remaining <= 0) return false;
    // Each slice is at most 0.25 s and never reaches past the deadline. For example, with 0.1 s
    // left it sleeps 0.1 s, not 0.25 s.
    sleeper(std::min(PC_MAINTENANCE_SIGNAL_POLL_SECONDS, remaining));
  }
}

void pc_wait_for_website_maintenance(const qiv::Json& details) {
  auto& slots = maintenance_slots();
  // The returned tracker stays live for the whole episode and carries the start time, heartbeat,
  // probe and navigation fields that are read below.
  const PCLoginPageTrackerPtr tracker_ptr = _pc_enter_website_maintenance(nullptr, details);
  PCLoginPageTracker& tracker = *tracker_ptr;
  // The key taken at the start of the episode. A later socket with a different key means the bound
  // target changed, and the episode ends.
  const PCLoginPageKey maintenance_key = _pc_login_page_key(nullptr);
  EpisodePage page;

  for (;;) {
    const double now = pc_monotonic_seconds();
    // Clamped at 0, so a start time ahead of now never gives a negative duration.
    const double duration = std::max(0.0, now - tracker.maintenance_started_at);
    if (now - tracker.maintenance_last_heartbeat >= PC_MAINTENANCE_HEARTBEAT_SECONDS) {
      tracker.maintenance_last_heartbeat = now;
      print_heartbeat(tracker, now, duration);
    }
    // Example: at a duration of 299 s the wait is 30 s; from 300 s on it is 60 s.
    const double interval = duration < PC_MAINTENANCE_SLOW_AFTER_SECONDS ? PC_MAINTENANCE_POLL_SECONDS
                                                                          : PC_MAINTENANCE_SLOW_POLL_SECONDS;
    // The result, whether a recovery request cut the wait short, is not used here; either way the
    // page is read next.
    slots.wait_for_maintenance_poll.get()(interval);

    qiv::Json state;
    try {
      // Reconnects after an earlier read error closed the page.
      if (!page.open()) page.connect();
      WebSocket& ws = *page.session().ws;
      // Ends the episode without calling _pc_exit_website_maintenance; the maintenance belonged to
      // the old target.
      if (_pc_login_page_key(&ws) != maintenance_key) return;
      require_current_page_target_generation(&ws);
      state = slots.login_state_details.get()(ws, &page.session().pending);
    } catch (const PCPageTargetHealthError&) {
      return;
    } catch (const ChromeIdentityError&) {
      return;
    } catch (const std::exception& error) {
      print_line("[PC维护探测] action=ERROR stage=current_dom error_type=" + _pc_maintenance_error_type(error));
      // Drops the failed connection so that the next pass opens a fresh one instead of reusing it.
      page.close();
      continue;
    }

    if (qiv::json::text_of(qiv::json::member(state, "state")) == "WEBSITE_MAINTENANCE") {
      // A navigation made by an earlier fresh reload landed on maintenance again. The flag is
      // cleared so this is reported only once.
      if (tracker.maintenance_navigation_pending) {
        print_line("[PC维护恢复] LANDING_STILL_MAINTENANCE；继续fresh探测，AUTO保持暂停");
        tracker.maintenance_navigation_pending = false;
      }
      WebSocket& ws = *page.session().ws;
      std::string outcome;
      try {
        // Probe errors other than target-health and browser-identity errors are not caught and
        // leave the episode; the destructor still closes the page.
        outcome = slots.run_maintenance_probe.get()(ws, &page.session().pending, tracker);
      } catch (const PCPageTargetHealthError&) {
        return;
      } catch (const ChromeIdentityError&) {
        return;
      }
      // Reloads only when this round confirmed recovery and the tracker has counted at least
      // PC_MAINTENANCE_RECOVERY_PROOFS proofs. Either way the next pass reads the page again.
      if (outcome == PROBE_RECOVERY_CONFIRMED && tracker.maintenance_recovery_proofs >= PC_MAINTENANCE_RECOVERY_PROOFS)
        slots.fresh_reload_once.get()(ws, &page.session().pending, tracker);
      continue;
    }
    // Not maintenance: only a readable ready state ends the episode. Any other record, for example
    // one with an empty ready state, keeps polling with the latch held.
    const std::string ready = qiv::json::text_of(qiv::json::member(state, "login_page_ready_state"));
    if (ready == "interactive" || ready == "complete" || ready == "loading") {
      // Releases the maintenance latch. The page socket closes when page goes out of scope.
      _pc_exit_website_maintenance(tracker);
      return;
    }
  }
}

}  // namespace qiv_pc_mobile_runner
