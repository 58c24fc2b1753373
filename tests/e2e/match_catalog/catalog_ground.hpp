#pragma once
// Shared ground of the catalog tests: one site simulator and one headless browser on
// the site page per test process, the dedicated-browser gate replaced by one that names
// that browser, a connection wrapper that records what the catalog sends and whether it
// closed its socket, and a thread-safe collector of diagnostic events.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qiv_match_catalog/catalog_cache.hpp"
#include "qiv_match_catalog/page_read.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "support/chromium_harness.hpp"
#include "util/hook_slot.hpp"

namespace qiv::test {

struct Event {
  std::string name;
  Json fields;
};

class EventLog {
 public:
  qiv_match_catalog::CatalogLogger logger();
  std::vector<Event> events() const;
  std::vector<std::string> names() const;
  // The first event of that name (fails the test when there is none).
  Json first(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// What the catalog's connections did.
struct ConnectionRecord {
  std::mutex mutex;
  std::vector<std::string> sent;  // every command text
  int opened = 0;
  int closed = 0;
};

class CatalogGround : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  SiteBrowser& site();
  SimProcess& sim() { return site().sim(); }
  long long browser_pid() { return site().chrome().pid(); }

  // Serves `live` live rows and `today` pre-match rows (site tags).
  void serve(const Json& rows);
  // A connection to the browser's page, wherever it stands.
  std::unique_ptr<platform::WebSocket> connect_any_page();
  // Reloads the page and waits for its load event.
  void reload_page();
  // Points the site page at `url` and waits until the browser lists it there.
  void navigate(const std::string& url);
  // The catalog's list requests that the simulator received (bodies with chgSortTS).
  std::vector<Json> list_requests();

  qiv_match_catalog::CatalogFetchOptions options(EventLog& log, const std::string& source = "gui");

  std::shared_ptr<ConnectionRecord> connections_ = std::make_shared<ConnectionRecord>();

 private:
  std::unique_ptr<ScopedHook<Json(const qiv_pc_chrome_identity::BrowserDemand&)>> gate_;
  std::unique_ptr<ScopedHook<qiv_match_catalog::CatalogConnectFn>> connect_;
};

// A game row with the tags the catalog reads. `live`: an in-play row, else pre-match.
Json site_row(const std::string& gid, const std::string& gidm, const std::string& home, const std::string& away,
              bool live, const std::string& datetime = "01-31 03:00p");

}  // namespace qiv::test
