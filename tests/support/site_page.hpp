#pragma once
// Shared ground of the page-channel tests: one site simulator and one browser on the
// site page per test process, with a WebSocket and pending queue on the page.
#include <chrono>
#include <memory>

#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/chromium_harness.hpp"

namespace qiv::test {

struct SitePage {
  std::unique_ptr<SiteBrowser> site;
  std::unique_ptr<platform::WebSocket> ws;
  qiv_single_bet_test_v1_5::PendingEventQueue pending;

  // Starts the simulator and the browser and binds the page with Network enabled.
  void open(ChromiumOptions options = {});
  void close();

  // Reads the page's events for up to `timeout`, feeding every request event to
  // learn_session (as the runner's session wait does) and handing the rest back to
  // the queue; returns once the session is complete (true) or the time is up.
  bool learn_until_complete(std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

  // Every "Network.requestWillBeSent" read from the page within `timeout`, in order;
  // the queue keeps them as well.
  std::vector<Json> read_requests(std::chrono::milliseconds timeout);
};

// The learning loop of learn_until_complete on any page connection (a program that
// is not the test process binds the page itself).
bool learn_site_session(platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue& pending,
                        std::chrono::milliseconds timeout);

// Navigates the page to `url` and waits up to `timeout` until it shows that address
// loaded completely; false when it did not.
bool open_and_wait(platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue& pending,
                   const std::string& url, std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

}  // namespace qiv::test

namespace qiv::test {
// One SitePage per test process, opened on first use; it goes with the process.
SitePage& shared_site_page();

// A live game-list body with the learned session; `marker` (digits) goes into
// chgSortTS, so simulator faults can be aimed at exactly this request.
std::string game_list_body(const std::string& marker, const std::string& showtype = "live");
// A marker no other request of this process carries.
std::string unique_marker();
}  // namespace qiv::test
