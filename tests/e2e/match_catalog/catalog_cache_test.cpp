// The shared cache on a fake clock, each refresh a real read through the site page:
// one read for callers that arrive together, the fresh limit, stale answers after a
// failed refresh, the owner's error for its waiters, the 40 s wait, and a claim that a
// failing logger does not leave behind.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "catalog_ground.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "support/error_message.hpp"
#include "util/clock.hpp"

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;
namespace b = qiv_single_bet_test_v1_5;
using namespace std::chrono_literals;

// The fixture installs a FakeClock as the default clock, so cache ages change only through
// advance, while page reads stay real.
class CatalogCache : public CatalogGround {
 protected:
  void SetUp() override {
    CatalogGround::SetUp();
    clock_ = std::make_shared<FakeClock>();
    // The previous default clock is kept and put back in TearDown before the base fixture tears
    // down, so other tests get their clock back.
    previous_ = set_default_clock(clock_);
    // Each test starts with one live row and one row of today served by the simulator.
    serve(Json::array({site_row("101", "9001", "Alpha", "Beta", true), site_row("201", "9002", "Eta", "Theta", false)}));
  }
  void TearDown() override {
    set_default_clock(previous_);
    CatalogGround::TearDown();
  }
  void advance(std::chrono::milliseconds d) { clock_->advance(d); }
  // The fault matches requests carrying "chgSortTS", which the live-list read sends, so the live
  // list gets HTTP 500.
  void fail_next_live_read() { sim().add_fault(Json{{"kind", "status"}, {"status", 500}, {"match", "chgSortTS"}}); }

  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<Clock> previous_;
};

// A logger that holds the refresh's page work until released, and tells when the
// refresh has been claimed.
struct HeldRefresh {
  // Events pass through to this log before the hold logic runs, so the owner's events are recorded
  // even while it is held.
  EventLog log;
  // claimed can be set only once. A second CATALOG_REFRESH_BEGIN through the same logger would
  // make set_value throw std::future_error.
  std::promise<void> claimed;
  std::promise<void> release;
  // release is declared before released, so its future exists when released is built. The
  // shared_future lets the logger wait on it.
  std::shared_future<void> released = release.get_future().share();

  mc::CatalogLogger logger() {
    auto inner = log.logger();
    // The lambda captures this, so the HeldRefresh must outlive every call that uses its logger.
    return [this, inner](const std::string& name, const Json& fields) {
      inner(name, fields);
      if (name == "CATALOG_REFRESH_BEGIN") claimed.set_value();
      // The owner is held just as it begins the live list. By then it has claimed the refresh but
      // read nothing.
      if (name == "CATALOG_FETCH_BEGIN" && fields["request_type"] == "LIVE_LIST") released.wait();
    };
  }
};

TEST_F(CatalogCache, CallersThatArriveTogetherShareOneRead) {
  HeldRefresh owner;
  auto owner_options = options(owner.log, "gui");
  owner_options.diagnostic_logger = owner.logger();
  auto owner_call = std::async(std::launch::async, [&] { return mc::fetch_current_match_catalog(owner_options); });
  // The waiter starts only after the owner holds the claim, so it must find a refresh already in
  // flight.
  owner.claimed.get_future().wait();

  EventLog waiter_log;
  auto waiter_options = options(waiter_log, "txt");
  // force_refresh is set on the waiter, yet it still waits and gets the owner's result. A refresh
  // in flight wins over a forced one.
  waiter_options.force_refresh = true;
  auto waiter_call = std::async(std::launch::async, [&] { return mc::fetch_current_match_catalog(waiter_options); });
  std::this_thread::sleep_for(300ms);  // the waiter is inside the wait by now
  owner.release.set_value();

  const mc::CatalogFetchResult first = owner_call.get();
  const mc::CatalogFetchResult second = waiter_call.get();
  EXPECT_EQ(first.cache_state, "refreshed");
  EXPECT_EQ(second.cache_state, "fresh");
  EXPECT_EQ(second.catalog, first.catalog);
  // Two list requests, one live list and one of today, are exactly one refresh.
  EXPECT_EQ(list_requests().size(), 2u);  // one live and one today list: one read
  EXPECT_EQ(waiter_log.names(), (std::vector<std::string>{"CATALOG_SINGLEFLIGHT_WAIT", "CATALOG_CACHE_HIT"}));
  const std::string owner_text = waiter_log.first("CATALOG_SINGLEFLIGHT_WAIT")["owner"];
  // The owner text begins "GUI:<pid>:", built from the owner's "gui" source in upper case and this
  // process id.
  EXPECT_EQ(owner_text.rfind("GUI:" + std::to_string(::getpid()) + ":", 0), 0u) << owner_text;
  EXPECT_GE(waiter_log.first("CATALOG_SINGLEFLIGHT_WAIT")["wait_ms"].get<double>(), 200.0);
  EXPECT_EQ(waiter_log.first("CATALOG_CACHE_HIT")["after_wait"], true);
  EXPECT_EQ(waiter_log.first("CATALOG_CACHE_HIT")["source"], "TXT");
}

// Freshness includes the limit. At exactly 30 s the snapshot is fresh with age 30.0, and 1 ms
// later it is refreshed.
TEST_F(CatalogCache, FreshForThirtySecondsThenRefreshed) {
  EventLog log;
  mc::fetch_current_match_catalog(options(log));
  advance(30s);
  mc::CatalogFetchResult at_limit = mc::fetch_current_match_catalog(options(log));
  EXPECT_EQ(at_limit.cache_state, "fresh");
  EXPECT_EQ(at_limit.age_seconds, 30.0);
  advance(1ms);
  EventLog later;
  EXPECT_EQ(mc::fetch_current_match_catalog(options(later)).cache_state, "refreshed");
  // The age logged for 30 s plus 1 ms compares equal to 30.0, so cache_age is not reported to the
  // millisecond.
  EXPECT_EQ(later.first("CATALOG_REFRESH_BEGIN")["cache_age"], 30.0);

  EventLog forced_log;
  auto forced = options(forced_log);
  forced.force_refresh = true;
  // A forced refresh 10 s after the last one ignores freshness and logs cache_age 10.0.
  advance(10s);
  EXPECT_EQ(mc::fetch_current_match_catalog(forced).cache_state, "refreshed");
  EXPECT_EQ(forced_log.first("CATALOG_REFRESH_BEGIN")["cache_age"], 10.0);
}

// At 100 s old the snapshot is past the fresh limit. Because allow_stale_on_error is set, the
// failed refresh serves it as stale with the refresh's error class logged.
TEST_F(CatalogCache, AFailedRefreshServesAYoungEnoughSnapshotAsStale) {
  EventLog log;
  const mc::CatalogFetchResult first = mc::fetch_current_match_catalog(options(log));
  advance(100s);
  fail_next_live_read();
  EventLog stale_log;
  auto allow = options(stale_log);
  allow.allow_stale_on_error = true;
  const mc::CatalogFetchResult stale = mc::fetch_current_match_catalog(allow);
  EXPECT_EQ(stale.cache_state, "stale");
  EXPECT_TRUE(stale.stale());
  EXPECT_EQ(stale.age_seconds, 100.0);
  EXPECT_EQ(stale.catalog, first.catalog);
  const Json hit = stale_log.first("CATALOG_CACHE_HIT");
  EXPECT_EQ(hit["refresh_error"], "PageFetchHTTPError");
  EXPECT_EQ(hit["age_seconds"], 100.0);

  // After 30 s more the snapshot is 130 s old. It is no longer served, and the refresh error
  // reaches the caller.
  advance(30s);
  fail_next_live_read();
  EXPECT_EQ(error_message<b::PageFetchHTTPError>([&] { mc::fetch_current_match_catalog(allow); }), "HTTP 500");
  // Without the fault the next caller reads again and gets no old error.
  EXPECT_EQ(mc::fetch_current_match_catalog(allow).cache_state, "refreshed");
}

// The owner's live read fails with HTTP 500 while the waiter waits on it.
TEST_F(CatalogCache, WaitersOfAFailedRefreshGetTheOwnersError) {
  fail_next_live_read();
  HeldRefresh owner;
  auto owner_options = options(owner.log);
  owner_options.diagnostic_logger = owner.logger();
  auto owner_call = std::async(std::launch::async, [&] { return mc::fetch_current_match_catalog(owner_options); });
  owner.claimed.get_future().wait();
  EventLog waiter_log;
  auto waiter_call = std::async(std::launch::async, [&] { return mc::fetch_current_match_catalog(options(waiter_log)); });
  std::this_thread::sleep_for(300ms);
  owner.release.set_value();
  EXPECT_EQ(error_message<b::PageFetchHTTPError>([&] { owner_call.get(); }), "HTTP 500");
  EXPECT_EQ(error_message<b::PageFetchHTTPError>([&] { waiter_call.get(); }), "HTTP 500");
  // The waiter only logs its wait and makes no read of its own.
  EXPECT_EQ(waiter_log.names(), std::vector<std::string>{"CATALOG_SINGLEFLIGHT_WAIT"});
  // Only the failed live list was requested. The read of today's list never started.
  EXPECT_EQ(list_requests().size(), 1u);
}

TEST_F(CatalogCache, AWaitEndsAfterFortySecondsOnTheClock) {
  EventLog log;
  mc::fetch_current_match_catalog(options(log));
  advance(60s);  // too old to be fresh, young enough to be stale
  HeldRefresh owner;
  auto owner_options = options(owner.log);
  owner_options.diagnostic_logger = owner.logger();
  auto owner_call = std::async(std::launch::async, [&] { return mc::fetch_current_match_catalog(owner_options); });
  owner.claimed.get_future().wait();

  EventLog strict_log, stale_log;
  auto strict_call = std::async(std::launch::async, [&] { return mc::fetch_current_match_catalog(options(strict_log)); });
  auto allow = options(stale_log);
  allow.allow_stale_on_error = true;
  auto stale_call = std::async(std::launch::async, [&] { return mc::fetch_current_match_catalog(allow); });
  std::this_thread::sleep_for(300ms);
  // The clock has moved 39 s since the waiters began, which is still inside the 40 s wait, so the
  // strict waiter must still be blocked.
  advance(39s);
  // The real sleep gives the waiters time to see the advanced clock. wait_for(0s) then checks
  // without blocking.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(strict_call.wait_for(0s), std::future_status::timeout);
  // At 41 s the strict waiter ends with TimeoutError. The waiter that allows stale answers gets
  // the old snapshot, now 101 s old.
  advance(2s);
  EXPECT_EQ(error_message<TimeoutError>([&] { strict_call.get(); }), "等待现有比赛目录刷新完成超时。");
  EXPECT_EQ(stale_call.get().cache_state, "stale");
  EXPECT_EQ(strict_log.names(), std::vector<std::string>{"CATALOG_SINGLEFLIGHT_WAIT"});
  EXPECT_EQ(stale_log.names(), std::vector<std::string>{"CATALOG_SINGLEFLIGHT_WAIT"});
  // The owner is released only after both waiters gave up, and it still completes its own refresh.
  owner.release.set_value();
  EXPECT_EQ(owner_call.get().cache_state, "refreshed");
}

// The logger throws at the claim event. The error reaches the caller, and the claim must not stay
// held.
TEST_F(CatalogCache, ALoggerFailingAtTheClaimReleasesIt) {
  EventLog log;
  auto failing = options(log);
  failing.diagnostic_logger = [](const std::string& name, const Json&) {
    if (name == "CATALOG_REFRESH_BEGIN") throw std::runtime_error("logger down");
  };
  EXPECT_EQ(error_message<std::runtime_error>([&] { mc::fetch_current_match_catalog(failing); }), "logger down");
  EventLog next;
  EXPECT_EQ(mc::fetch_current_match_catalog(options(next)).cache_state, "refreshed");
  EXPECT_EQ(next.names().front(), "CATALOG_REFRESH_BEGIN");
  // Two list requests mean the failing call made no read at all. Only the next caller's refresh
  // reached the site.
  EXPECT_TRUE(list_requests().size() == 2u);
}

}  // namespace
}  // namespace qiv::test
