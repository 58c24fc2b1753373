// Data-channel failure handling on fakes: what the fresh classification decides, the
// read-only retries, the failure line, the rebind, and the rounds of the data-channel
// recovery with their health reads, data proof, reconciliation and hand-overs.
#include <deque>
#include <functional>
#include <stdexcept>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/recovery/data_channel.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "recovery_fixture.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace b = qiv_single_bet_test_v1_5;

// Builds an HTTP error whose diagnostic marks the request as sent, the response as received and
// the status as 500. The failure line in the first test prints these fields as request=True,
// response=True and HTTP=500.
b::PageFetchHTTPError http_500() {
  b::FetchDiagnostic d;
  d.requestWillBeSent = true;
  d.responseReceived = true;
  d.httpStatus = 500;
  return b::PageFetchHTTPError("HTTP 500", d);
}

// The page and the site as the data-channel recovery meets them.
class DataChannel : public RecoveryTest {
 protected:
  // Installs a counting fake in every slot the data-channel recovery calls, after the base fixture
  // has reset them all. Tests then assert how many classifications, binds, proofs, reconciliations
  // and live reads took place. The bound target starts as T1, which the failure line prints as its
  // target.
  void SetUp() override {
    RecoveryTest::SetUp();
    r::set_bound_target_id("T1");
    auto& rs = r::recovery_slots();
    // With no queued states the fake reports LOGGED_IN. Otherwise it takes the front entry but
    // never pops the last one, so {"raise", "LOGGED_IN"} throws once and then answers LOGGED_IN on
    // every later call. A "raise" entry throws a two-line error, which leaves the page
    // unclassifiable.
    rs.pc_login_state_details.set([this](WebSocket&, r::PendingEventQueue*) {
      ++classifications_;
      if (states_.empty()) return Json{{"state", "LOGGED_IN"}};
      const std::string s = states_.front();
      if (states_.size() > 1) states_.pop_front();
      if (s == "raise") throw std::runtime_error("页面脚本执行失败\n第二行");
      return Json{{"state", s}};
    });
    // bind_fault_ runs before anything is bound, so a throwing fault ends the rebind without a new
    // socket. Otherwise the bound target id becomes bind_to_, and each fresh socket is kept in
    // bound_ so tests can check that older ones were closed.
    rs.connect_page.set([this] {
      ++binds_;
      if (bind_fault_) bind_fault_();
      r::set_bound_target_id(bind_to_);
      r::PageSession s;
      s.ws = fake_page();
      bound_.push_back(s.ws);
      return s;
    });
    // When proof_ok_ is set, the fake returns the details with state forced to LOGGED_IN.
    // Otherwise it returns an empty Json, which the unprovable-page test shows makes the round
    // wait and rebind again.
    rs.pc_authenticated_data_login_proof.set([this](WebSocket&, r::PendingEventQueue*, const Json& details) {
      ++proofs_;
      Json proven = details;
      proven["state"] = "LOGGED_IN";
      return proof_ok_ ? proven : Json();
    });
    // Returns settled_ as the number of interrupted records handled. With 1 the
    // crash-reconciliation line is printed; with 0 no such line appears.
    rs.reconcile_incomplete_attempts.set([this](WebSocket&, r::PendingEventQueue*, Json&) {
      ++reconciles_;
      return settled_;
    });
    auto& slots = r::runner_slots();
    slots.pc_normal_page_check.set([](WebSocket&, r::PendingEventQueue*) { return Json{{"state", "LOGGED_IN"}}; });
    // Each live read runs the next scripted reply, and game_list() is served once the script is
    // used up. A reply that throws acts as a failed read. A logged-out reply is rejected as an
    // invalid game list, as in the health-read test.
    slots.fetch_live_games_with_raw.set([this](WebSocket&, r::PendingEventQueue*) {
      ++reads_;
      std::function<std::string()> reply = [] { return game_list(); };
      if (!replies_.empty()) {
        reply = replies_.front();
        replies_.pop_front();
      }
      qiv_rule_runner_v3_5_auto::LiveListWithRaw live;
      live.raw = reply();
      return live;
    });
    // The orchestrator fake records the reason and the socket it was handed, then returns a fresh
    // page. Any escalation therefore ends with recovered=true.
    slots.recover_pc_auto_session.set([this](std::shared_ptr<r::PageSocket> old, Json&, const std::string& reason) {
      orchestrated_.push_back(reason);
      handed_.push_back(old);
      r::PageSession s;
      s.ws = fake_page();
      return s;
    });
  }

  r::PageSession page() {
    r::PageSession s;
    s.ws = fake_page();
    return s;
  }

  std::deque<std::string> states_;  // classifications in turn; the last one stays
  std::deque<std::function<std::string()>> replies_;  // live reads in turn, then game lists
  // Run by the bind fake before it binds; set it to a throwing function to make the rebind fail.
  std::function<void()> bind_fault_;
  // Target id each bind sets. Anything other than the starting T1 makes the rebind line report the
  // target as changed.
  std::string bind_to_ = "T1";
  // Whether the default proof fake proves the login; when false, the recovery relies on the two
  // health reads.
  bool proof_ok_ = false;
  int settled_ = 0;
  int classifications_ = 0, binds_ = 0, proofs_ = 0, reconciles_ = 0, reads_ = 0;
  std::vector<std::shared_ptr<r::PageSocket>> bound_, handed_;
  std::vector<std::string> orchestrated_;
  // Minimal state with an empty events map. It is passed by reference to every recovery call.
  Json state_ = Json{{"events", Json::object()}};
};

// Failure counts 1 and 2 on a LOGGED_IN page only wait and report a read-only retry: 2 s before
// the 2nd try, then 3 s before the 3rd. The same socket comes back and no bind happens. Count 3
// rebuilds the channel.
TEST_F(DataChannel, LoggedInPageIsRetriedReadOnlyTwiceThenTheChannelIsRebuilt) {
  r::PageSession session = page();
  auto* socket = session.ws.get();
  struct Case {
    int count;
    double wait;
    std::string retry_line;
  };
  for (const Case& c : {Case{1, 2, "[数据通道] 网页仍为LOGGED_IN；2秒后进行第2次只读重试，不提交登录。"},
                        Case{2, 3, "[数据通道] 网页仍为LOGGED_IN；3秒后进行第3次只读重试，不提交登录。"}}) {
    // waited() is cumulative, so the wait of one call is the difference from the value before it.
    const double before = waited();
    r::DataChannelOutcome out = r::handle_pc_data_channel_failure(session, state_, http_500(), c.count);
    EXPECT_FALSE(out.recovered);
    EXPECT_EQ(out.session.ws.get(), socket);
    EXPECT_DOUBLE_EQ(waited() - before, c.wait);
    EXPECT_TRUE(printed(c.retry_line)) << c.count;
  }
  EXPECT_EQ(binds_, 0);
  EXPECT_TRUE(printed("[数据通道] 状态=DATA_CHANNEL_DEGRADED；第1次连续失败；分类=HTTP_ERROR；target=T1；"
                      "网页状态=LOGGED_IN；request=True；response=True；HTTP=500"));

  // Count 3 closes the old socket, binds a new one, reconciles once and passes two default
  // game-list reads. The reconciliation line is absent because settled_ is 0.
  r::DataChannelOutcome third = r::handle_pc_data_channel_failure(session, state_, http_500(), 3);
  EXPECT_TRUE(third.recovered);
  EXPECT_NE(third.session.ws.get(), socket);
  EXPECT_FALSE(socket->is_open());
  EXPECT_TRUE(printed("[数据通道] 已核验V3 Chrome身份并重建当前target连接；target=相同；原因=连续3次页面数据读取失败。"));
  EXPECT_TRUE(printed("[数据通道] 只读盘口健康检查成功 1/2。"));
  EXPECT_TRUE(printed("[数据通道] 只读盘口健康检查成功 2/2。"));
  EXPECT_TRUE(printed("[数据通道] ✅ 连续两次健康检查成功；数据通道恢复，AUTO可继续。"));
  EXPECT_EQ(reconciles_, 1);
  EXPECT_EQ(count_containing("[崩溃恢复核对]"), 0);  // nothing was settled
  EXPECT_TRUE(orchestrated_.empty());
}

// Each escalation state goes to the orchestrator at the first failure. The reason is built from
// the state, and nothing is bound or waited.
TEST_F(DataChannel, EscalationStatesGoToTheOrchestratorAtOnce) {
  for (const std::string s : {"LOGIN_PAGE_READY", "LOGIN_PAGE_LOADING", "LOGIN_PAGE_BROKEN", "LOGGED_OUT",
                              "KICK_ACK_REQUIRED", "WEBSITE_MAINTENANCE"}) {
    states_ = {s};
    // Cleared for each state, so the check of exactly one hand-over applies to that state alone.
    orchestrated_.clear();
    r::DataChannelOutcome out = r::handle_pc_data_channel_failure(page(), state_, http_500(), 1);
    EXPECT_TRUE(out.recovered) << s;
    ASSERT_EQ(orchestrated_.size(), 1u) << s;
    EXPECT_EQ(orchestrated_[0], "数据读取失败且网页状态=" + s);
  }
  EXPECT_EQ(binds_, 0);
  EXPECT_DOUBLE_EQ(waited(), 0);
}

// The first classification throws, so the failure line shows UNKNOWN and the channel recovery
// starts at count 1. Later classifications answer LOGGED_IN, so the rebuilt channel passes.
TEST_F(DataChannel, UnclassifiablePageStartsTheChannelRecoveryEvenAtTheFirstFailure) {
  states_ = {"raise", "LOGGED_IN"};
  r::DataChannelOutcome out = r::handle_pc_data_channel_failure(page(), state_, http_500(), 1);
  EXPECT_TRUE(out.recovered);
  EXPECT_EQ(count_containing("网页状态=UNKNOWN；request=True"), 1);
  EXPECT_TRUE(printed("[数据通道] 已核验V3 Chrome身份并重建当前target连接；target=相同；原因=数据读取失败且网页登录状态无法确认。"));
  EXPECT_TRUE(printed("[数据通道] ✅ 连续两次健康检查成功；数据通道恢复，AUTO可继续。"));
}

// With an empty target id, a plain runtime_error and no diagnostic, the line falls back to the
// type name, 未知, UNKNOWN, False/False and HTTP "-". The timeout case shows that a status of 0
// prints as 0, not "-", and that a missing responseReceived prints False.
TEST_F(DataChannel, FailureLineWithoutClassificationDiagnosticOrTarget) {
  r::set_bound_target_id("");
  r::_pc_log_data_failure(std::runtime_error("x"), Json::object(), 4);
  b::PageFetchCDPTimeout timeout("no reply", Json{{"requestWillBeSent", true}, {"httpStatus", 0}});
  r::_pc_log_data_failure(timeout, Json{{"state", "LOGGED_IN"}}, 1);
  EXPECT_TRUE(printed("[数据通道] 状态=DATA_CHANNEL_DEGRADED；第4次连续失败；分类=runtime_error；target=未知；"
                      "网页状态=UNKNOWN；request=False；response=False；HTTP=-"));
  EXPECT_TRUE(printed("[数据通道] 状态=DATA_CHANNEL_DEGRADED；第1次连续失败；分类=CDP_TIMEOUT；target=未知；"
                      "网页状态=LOGGED_IN；request=True；response=False；HTTP=0"));
}

// Binding to T2 instead of T1 reports the target as changed, and the newline in the reason becomes
// a space. The socket passed in is closed.
TEST_F(DataChannel, RebindNamesTargetChangeAndClosesOnlyAnotherSocket) {
  r::PageSession old = page();
  bind_to_ = "T2";
  r::PageSession fresh = r::_pc_rebind_data_channel(old.ws, "原因\n换行");
  EXPECT_FALSE(old.ws->is_open());
  EXPECT_TRUE(fresh.ws->is_open());
  EXPECT_TRUE(printed("[数据通道] 已核验V3 Chrome身份并重建当前target连接；target=变化；原因=原因 换行。"));

  // A binding that hands back the very socket it was given leaves it open.
  r::recovery_slots().connect_page.set([&] { return fresh; });
  r::PageSession same = r::_pc_rebind_data_channel(fresh.ws, "x");
  EXPECT_TRUE(same.ws->is_open());
  EXPECT_TRUE(printed("[数据通道] 已核验V3 Chrome身份并重建当前target连接；target=相同；原因=x。"));
}

// The bind fault throws PCPageTargetMissing. Recovery then closes the old socket, clears the bound
// target id and prints the target-recovery line. It hands the old socket to the orchestrator, with
// a reason that names the exception type.
TEST_F(DataChannel, PageTargetFailureOfTheRebindInvalidatesAndHandsOver) {
  bind_fault_ = [] { throw r::PCPageTargetMissing("没有可连接的QIV Page target。"); };
  r::PageSession old = page();
  r::PageSession out = r::recover_pc_data_channel(old.ws, state_, "连续3次页面数据读取失败");
  EXPECT_FALSE(old.ws->is_open());
  EXPECT_EQ(r::bound_target_id(), "");
  EXPECT_TRUE(printed("[Target恢复] TARGET_RECOVERY_REQUIRED；AUTO保持暂停，EXECUTION_GATE=CLOSED：PCPageTargetMissing: "
                      "没有可连接的QIV Page target。"));
  ASSERT_EQ(orchestrated_.size(), 1u);
  EXPECT_EQ(orchestrated_[0], "数据通道Page target失效：PCPageTargetMissing");
  EXPECT_EQ(handed_[0], old.ws);
}

// The page stays UNKNOWN and the proof succeeds only on its third call. Rounds 1 and 2 each wait 5
// s and rebind, which gives 3 binds and 10 s in all. No health read is made, and settled_=1 prints
// the reconciliation line.
TEST_F(DataChannel, UnprovablePageWaitsAndRebindsEveryRoundUntilTheDataProof) {
  states_ = {"UNKNOWN"};
  r::recovery_slots().pc_authenticated_data_login_proof.set(
      [this](WebSocket&, r::PendingEventQueue*, const Json& details) {
        ++proofs_;
        Json proven = details;
        proven["state"] = "LOGGED_IN";
        return proofs_ >= 3 ? proven : Json();
      });
  settled_ = 1;
  r::PageSession out = r::recover_pc_data_channel(page().ws, state_, "数据读取失败且网页登录状态无法确认");
  EXPECT_EQ(binds_, 3);
  EXPECT_EQ(count_containing("[数据通道] 网页状态仍无法安全确认，AUTO继续暂停；5秒后重新核验身份、target和页面。"), 2);
  EXPECT_DOUBLE_EQ(waited(), 10);
  EXPECT_EQ(reads_, 0);  // the proof stands for the two health reads
  EXPECT_TRUE(printed("[崩溃恢复核对] 已处理 1 条提交中断记录。"));
  EXPECT_TRUE(printed("[数据通道] ✅ 连续两次健康检查成功；数据通道恢复，AUTO可继续。"));
  EXPECT_EQ(out.ws, bound_.back());
  // Every socket but the one returned was closed.
  for (std::size_t i = 0; i + 1 < bound_.size(); ++i) EXPECT_FALSE(bound_[i]->is_open());
}

// Round 1 passes read 1 and fails at read 2. Round 2 fails at read 3, whose logged-out reply is
// invalid, before any success line. Round 3 passes reads 4 and 5. That makes 5 reads, two 1/2
// lines, one 2/2 line, and two 5 s pauses totalling 10 s.
TEST_F(DataChannel, HealthReadsCountOnlyGameListsAndALostRoundStartsAgain) {
  // Round 1: the second read fails with HTTP 500; round 2: the site answers with its
  // logged-out reply; round 3: two game lists.
  replies_ = {[] { return game_list(); }, []() -> std::string { throw http_500(); },
              [] { return logged_out_reply(); }};
  r::PageSession out = r::recover_pc_data_channel(page().ws, state_, "连续3次页面数据读取失败");
  EXPECT_EQ(binds_, 3);
  EXPECT_EQ(reads_, 5);
  EXPECT_TRUE(printed("[数据通道] 恢复尚未成功，AUTO继续暂停：PageFetchHTTPError: HTTP 500"));
  EXPECT_EQ(count_containing("[数据通道] 恢复尚未成功，AUTO继续暂停：GameListReplyInvalid: "), 1);
  EXPECT_EQ(count_containing("[数据通道] 只读盘口健康检查成功 1/2。"), 2);
  EXPECT_EQ(count_containing("[数据通道] 只读盘口健康检查成功 2/2。"), 1);
  EXPECT_DOUBLE_EQ(waited(), 10);
  EXPECT_TRUE(orchestrated_.empty());
}

// The first page check throws "\r\n". Each of those characters becomes a space, which gives the
// two spaces in the expected line; the second round passes.
TEST_F(DataChannel, RoundErrorTextComesOutOnOneLine) {
  int calls = 0;
  r::runner_slots().pc_normal_page_check.set([&](WebSocket&, r::PendingEventQueue*) -> Json {
    if (++calls == 1) throw std::runtime_error("第一行\r\n第二行");
    return Json{{"state", "LOGGED_IN"}};
  });
  r::recover_pc_data_channel(page().ws, state_, "r");
  EXPECT_TRUE(printed("[数据通道] 恢复尚未成功，AUTO继续暂停：runtime_error: 第一行  第二行"));
}

// The classification after the rebind is LOGGED_IN, so the health read runs and fails. The next
// classification is LOGGED_OUT, and the latest bound socket goes to the orchestrator with no retry
// line.
TEST_F(DataChannel, ARoundThatFailsOnALoggedOutPageHandsOver) {
  states_ = {"LOGGED_IN", "LOGGED_OUT"};
  replies_ = {[]() -> std::string { throw http_500(); }};
  r::recover_pc_data_channel(page().ws, state_, "r");
  EXPECT_TRUE(printed("[数据通道] 恢复期间网页已退出、踢线或进入维护；转入现有正式网页登录恢复。"));
  ASSERT_EQ(orchestrated_.size(), 1u);
  EXPECT_EQ(orchestrated_[0], "数据通道恢复时网页状态=LOGGED_OUT");
  EXPECT_EQ(handed_[0], bound_.back());
  EXPECT_EQ(count_containing("恢复尚未成功"), 0);
}

// An escalation state seen right after the rebind hands over before any live read.
TEST_F(DataChannel, EscalationAfterTheRebindHandsOver) {
  states_ = {"KICK_ACK_REQUIRED"};
  r::recover_pc_data_channel(page().ws, state_, "r");
  EXPECT_TRUE(printed("[数据通道] 网页已退出、出现踢线确认或进入维护；转入现有正式网页登录恢复。"));
  ASSERT_EQ(orchestrated_.size(), 1u);
  EXPECT_EQ(orchestrated_[0], "数据通道恢复时网页状态=KICK_ACK_REQUIRED");
  EXPECT_EQ(reads_, 0);
}

}  // namespace
}  // namespace qiv::test
