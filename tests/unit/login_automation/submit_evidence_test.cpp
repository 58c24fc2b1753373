// The login submission's evidence wait on a scripted socket and a fake clock: which
// login request counts, and that every message read goes back to the queue, also when
// reading fails.
#include <gtest/gtest.h>

#include <deque>

#include "qiv_pc_mobile_runner/login/login_slots.hpp"
#include "qiv_pc_mobile_runner/login/login_submission.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "util/clock.hpp"
#include "util/settings.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::Json;

// Hands out its messages, then time-outs (each moving the clock by 0.5 s), or fails.
class ScriptedSocket final : public qiv::platform::WebSocket {
 public:
  // Messages come out in order. Once they run out, each read either throws a connection error or
  // moves the fake clock 0.5 s and times out, so a waiting loop only gets older through its reads.
  ScriptedSocket(qiv::FakeClock& clock, std::deque<std::string> messages, bool fail_at_end)
      : clock_(clock), messages_(std::move(messages)), fail_at_end_(fail_at_end) {}
  void send_text(const std::string&) override {}
  std::string receive_text() override {
    if (!messages_.empty()) {
      std::string m = messages_.front();
      messages_.pop_front();
      return m;
    }
    if (fail_at_end_) throw qiv::platform::WebSocketConnectionError("connection lost");
    clock_.advance(std::chrono::milliseconds(500));
    throw qiv::platform::WebSocketTimeout("no message");
  }
  void set_receive_timeout(double) override {}
  double receive_timeout() const override { return 0.5; }
  void close() override {}
  bool is_open() const override { return true; }

 private:
  qiv::FakeClock& clock_;
  std::deque<std::string> messages_;
  bool fail_at_end_;
};

// The post body carries a recognisable marker, so the test can check that no queued message keeps
// a request body.
Json login_request(const std::string& id) {
  return Json{{"method", "Network.requestWillBeSent"},
              {"params",
               {{"requestId", id},
                {"request",
                 {{"url", "https://" + qiv::settings::site_host() + "/transform_nl.php?ver=9"},
                  {"method", "POST"},
                  {"postData", "password=secret"}}}}}};
}
Json other(int n) { return Json{{"method", "Page.frameNavigated"}, {"params", {{"n", n}}}}; }

// The fake clock is installed for each test and the previous clock restored afterwards. By default
// the hooks report no pop-up and both login fields shown, so neither counts as evidence unless a
// test overrides them.
class SubmitEvidence : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = qiv::set_default_clock(clock_); }
  void TearDown() override { qiv::set_default_clock(previous_); }
  std::shared_ptr<qiv::FakeClock> clock_ = std::make_shared<qiv::FakeClock>();
  std::shared_ptr<qiv::Clock> previous_;
  // No pop-up, and the site's login fields still shown.
  qiv::ScopedHook<qiv_rule_runner_v3_5_auto::PageProbeFn> popup_{runner_slots().pc_popup_visible,
                                                                 [](auto&, auto*) { return false; }};
  qiv::ScopedHook<PageEvidenceFn> top_{login_slots().pc_top_page_evidence, [](auto&, auto*) {
                                         return Json{{"login", {{"user", true}, {"password", true}}}};
                                       }};
};

TEST_F(SubmitEvidence, OnlyThisAttemptsRequestCountsAndAllIsHandedBack) {
  // "old.1" is listed as an earlier request, so only "new.2" read from the socket can count.
  // Reading stops there, leaving other(4) unread: three queued messages plus two read makes five.
  PendingEventQueue pending{other(1), login_request("old.1"), other(2)};
  ScriptedSocket ws(*clock_, {other(3).dump(), login_request("new.2").dump(), other(4).dump()}, false);
  const Json proof = _pc_confirm_login_submit_evidence(ws, &pending, std::nullopt, {"old.1"});
  EXPECT_EQ(proof, (Json{{"submitted", true}, {"evidence", "verified QIV login Network request"}}));
  // Everything read, in the order read, the new request included; its body not kept;
  // the last message was never read.
  ASSERT_EQ(pending.size(), 5u);
  EXPECT_EQ(pending[0], other(1));
  EXPECT_EQ(pending[1]["params"]["requestId"], "old.1");
  EXPECT_EQ(pending[3], other(3));
  EXPECT_EQ(pending[4]["params"]["requestId"], "new.2");
  // The queue afterwards has no request body anywhere, the earlier queued request included.
  for (const Json& m : pending) EXPECT_EQ(m.dump().find("secret"), std::string::npos);
}

TEST_F(SubmitEvidence, AnEarlierRequestAloneIsNoEvidence) {
  PendingEventQueue pending{login_request("old.1")};
  ScriptedSocket ws(*clock_, {}, false);
  // With nothing to read, every read advances 0.5 s, so the wait runs at least 3 s of fake time
  // before reporting not submitted. The queue keeps its one message.
  const auto start = clock_->now();
  EXPECT_EQ(_pc_confirm_login_submit_evidence(ws, &pending, std::nullopt, {"old.1"}),
            (Json{{"submitted", false}, {"evidence", nullptr}}));
  EXPECT_GE(clock_->now() - start, std::chrono::seconds(3));
  EXPECT_EQ(pending.size(), 1u);
  // Without the earlier id it would have counted.
  EXPECT_EQ(_pc_confirm_login_submit_evidence(ws, &pending)["submitted"], true);
}

TEST_F(SubmitEvidence, ReadFailureHandsBackWhatWasReadAndReachesTheCaller) {
  PendingEventQueue pending{other(1)};
  ScriptedSocket ws(*clock_, {other(2).dump()}, true);
  // The connection error reaches the caller, but other(2) was already read and is first appended
  // after other(1).
  EXPECT_THROW(_pc_confirm_login_submit_evidence(ws, &pending), qiv::platform::WebSocketConnectionError);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0], other(1));
  EXPECT_EQ(pending[1], other(2));
}

TEST_F(SubmitEvidence, WithoutARequestThePopupOrLeftFieldsCount) {
  PendingEventQueue pending;
  ScriptedSocket ws(*clock_, {}, false);
  {
    qiv::ScopedHook<qiv_rule_runner_v3_5_auto::PageProbeFn> popup(runner_slots().pc_popup_visible,
                                                                 [](auto&, auto*) { return true; });
    // With a wait of 0.0 and no request, a visible pop-up counts. Otherwise a missing user field
    // counts. A throwing page probe is caught and gives not submitted.
    EXPECT_EQ(_pc_confirm_login_submit_evidence(ws, &pending, 0.0),
              (Json{{"submitted", true}, {"evidence", "verified post-login popup"}}));
  }
  {
    qiv::ScopedHook<PageEvidenceFn> top(login_slots().pc_top_page_evidence, [](auto&, auto*) {
      return Json{{"login", {{"user", false}, {"password", true}}}};
    });
    EXPECT_EQ(_pc_confirm_login_submit_evidence(ws, &pending, 0.0),
              (Json{{"submitted", true}, {"evidence", "login controls left stable LOGGED_OUT"}}));
  }
  {
    qiv::ScopedHook<PageEvidenceFn> top(login_slots().pc_top_page_evidence,
                                        [](auto&, auto*) -> Json { throw std::runtime_error("probe failed"); });
    EXPECT_EQ(_pc_confirm_login_submit_evidence(ws, &pending, 0.0), (Json{{"submitted", false}, {"evidence", nullptr}}));
  }
  // Reset, the slots hold the page evidence's own probes again: they evaluate their page
  // script, which this socket never answers (not the missing-part failure).
  login_slots().pc_top_page_evidence.reset();
  login_slots().pc_hard_login_error_details.reset();
  EXPECT_THROW(login_slots().pc_top_page_evidence.get()(ws, &pending), qiv_single_bet_test_v1_5::CdpTimeout);
  EXPECT_THROW(login_slots().pc_hard_login_error_details.get()(ws, &pending), qiv_single_bet_test_v1_5::CdpTimeout);
}

}  // namespace
}  // namespace qiv_pc_mobile_runner
