// The session health check on the real page: two live-list reads 2 s apart (on a fake
// clock), passing only while the site answers with a game list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "support/site_page_test.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/clock.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace core = qiv_single_bet_test_v1_5;
using testing::HasSubstr;

// A fake clock that keeps the waits asked of it.
class WaitLog final : public Clock {
 public:
  // Both time readings come from the inner FakeClock, so the check sees time move only as far as
  // the recorded sleeps advance it.
  SystemTime now() const override { return inner_.now(); }
  SteadyTime monotonic() const override { return inner_.monotonic(); }
  // Each sleep is recorded under the lock and then advances the fake clock by the same amount
  // instead of blocking, so the 2 s pause between the two reads costs no real time.
  void sleep_for(std::chrono::milliseconds d) override {
    std::lock_guard<std::mutex> lock(mutex_);
    waits_.push_back(d);
    inner_.advance(d);
  }
  // Returns a copy taken under the lock, so the test can compare it against an expected vector
  // without racing a sleep on another thread.
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }

 private:
  FakeClock inner_;
  // Mutable so the const waits() can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

class HealthCheck : public SitePageTest {
 protected:
  // The session is learned before the logging clock becomes the default, so waits made while
  // learning never land in waits_. The previous clock is kept so TearDown can put it back.
  void SetUp() override {
    SitePageTest::SetUp();
    open(site_url());
    if (!core::site_session().complete()) {
      ASSERT_TRUE(page_->learn_until_complete());
    }
    previous_ = set_default_clock(clock_);
  }
  void TearDown() override {
    set_default_clock(previous_);
    SitePageTest::TearDown();
  }
  // Runs the check and returns its printed lines.
  std::string run(bool expected) {
    // Stdout is captured around the check so its printed lines can be both returned and shown when
    // the pass/fail result differs from `expected`.
    testing::internal::CaptureStdout();
    const bool ok = e::_session_health_check(ws(), pending());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, expected) << out;
    return out;
  }
  // Counts recorded requests whose form has p=get_game_list and showtype=live. A missing field
  // reads as "" and never matches.
  int list_reads() {
    int n = 0;
    for (const Json& r : sim().requests())
      if (r["form"].value("p", "") == "get_game_list" && r["form"].value("showtype", "") == "live") ++n;
    return n;
  }

  // Held as shared_ptr so one object is both the process default clock and the log the tests
  // inspect.
  std::shared_ptr<WaitLog> clock_ = std::make_shared<WaitLog>();
  std::shared_ptr<Clock> previous_;
};

TEST_F(HealthCheck, LoggedInPassesAfterTwoReadsAndOneWait) {
  sim().clear_log();
  EXPECT_EQ(run(true), "[自动登录] ✅ 连续两次盘口读取成功，确认 QIV 会话稳定。\n");
  EXPECT_EQ(clock_->waits(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
  // One success means exactly one 2000 ms wait, with one live-list read on each side of it.
  EXPECT_EQ(list_reads(), 2);
}

// With the site logged out, the first read fails, so the check stops at 1/2 before any wait and
// never mentions doubleLogin.
TEST_F(HealthCheck, LoggedOutFailsAtTheFirstReadWithoutWaiting) {
  sim().control_post("/state", Json{{"logged_in", false}});
  const std::string out = run(false);
  EXPECT_THAT(out, HasSubstr("[自动登录] 盘口健康检查 1/2 未通过：GameListReplyInvalid: 盘口回复不是赛事列表："));
  EXPECT_EQ(out.find("doubleLogin"), std::string::npos);
  EXPECT_TRUE(clock_->waits().empty());
}

TEST_F(HealthCheck, ASecondFailureComesAfterTheWait) {
  // The first read takes the delay fault (answered normally), the second the 502.
  sim().add_fault(Json{{"kind", "delay"}, {"seconds", 0}, {"match", "&chgSortTS="}});
  // The first read takes the zero-second delay fault and succeeds. The second read, made after the
  // wait, takes the 502, so the failure reports 2/2 and one wait is logged.
  sim().add_fault(Json{{"kind", "status"}, {"status", 502}, {"body", "bad gateway"}, {"match", "&chgSortTS="}});
  EXPECT_THAT(run(false), HasSubstr("[自动登录] 盘口健康检查 2/2 未通过：PageFetchHTTPError: HTTP 502"));
  EXPECT_EQ(clock_->waits().size(), 1u);
}

// With transform_url cleared, the check prints nothing, sends no list read and does not wait. The
// learned session is put back at the end for later tests.
TEST_F(HealthCheck, NoLearnedAddressMeansNoRequest) {
  const core::SiteSession learned = core::site_session();
  core::SiteSession without_url = learned;
  without_url.transform_url.clear();
  core::set_site_session(without_url);
  sim().clear_log();
  EXPECT_EQ(run(false), "");
  EXPECT_EQ(list_reads(), 0);
  EXPECT_TRUE(clock_->waits().empty());
  core::set_site_session(learned);
}

TEST_F(HealthCheck, APageOffTheSiteFailsThroughTheSlot) {
  // The hook makes the site probe answer false, so the check fails on the off-site message without
  // sending any list read.
  ScopedHook<e::PageProbeFn> off(e::_page_is_qiv(), [](platform::WebSocket&, auto*) { return false; });
  sim().clear_log();
  EXPECT_EQ(run(false), "[自动登录] 健康检查发现手机页面已经离开 QIV，本轮不判定恢复成功。\n");
  EXPECT_EQ(list_reads(), 0);
}

}  // namespace
}  // namespace qiv::test
