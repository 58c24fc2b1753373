// The recovery orchestrator on fakes: each failure kind of a round with its lines,
// action and wait; the unknown run and its one controlled reload; the target-recovery
// back-off; the manual-login path; the two success lines.
#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/recovery/orchestrator.hpp"
#include "recovery_fixture.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
using qiv_pc_chrome_identity::ChromeIdentityError;

using Round = std::function<void()>;  // throws the round's failure; returns for success

// The evidence here prints in the round line as login_controls=False, authenticated_group_A=True
// and authenticated_group_B=False. The state defaults to UNKNOWN, the only state that can reload.
r::PCLoginStateUnknown unknown(const std::string& reason, const std::string& state = "UNKNOWN") {
  return r::PCLoginStateUnknown(
      "PC 网页登录状态无法确认",
      Json{{"state", state},
           {"reason", reason},
           {"evidence", {{"login_controls", false}, {"authenticated_group_A", true}, {"authenticated_group_B", false}}}});
}

class Orchestrator : public RecoveryTest {
 protected:
  // Each recovery round records the socket and reason it got, counts itself, and runs the next
  // scripted Round, which may throw. With the script empty the round succeeds with a fresh page.
  // The gate fake returns false unless gate_fault_ throws.
  void SetUp() override {
    RecoveryTest::SetUp();
    auto& rs = r::recovery_slots();
    rs.recover_pc_session.set([this](std::shared_ptr<r::PageSocket> old, const std::string& reason) {
      handed_.push_back(old);
      reasons_.push_back(reason);
      ++rounds_;
      if (!script_.empty()) {
        Round round = script_.front();
        script_.pop_front();
        round();
      }
      r::PageSession s;
      s.ws = fake_page();
      return s;
    });
    rs.reconcile_incomplete_attempts.set([this](WebSocket&, r::PendingEventQueue*, Json&) {
      ++reconciles_;
      return settled_;
    });
    rs.verify_target_recovery_before_gate_open.set([this](WebSocket&, r::PendingEventQueue*, Json&) {
      ++gates_;
      if (gate_fault_) gate_fault_();
      return false;
    });
    // Records the round count at the moment of reloading, so {3} means the reload ran during round
    // 3.
    rs.pc_controlled_reload_after_unknown.set([this] {
      reload_rounds_.push_back(rounds_);
      if (reload_fault_) reload_fault_();
      return Json{{"state", "LOGGED_IN"}, {"reload_ready", true}, {"evidence", {{"authenticated_group_A", true}}}};
    });
    rs.pc_wait_for_website_maintenance.set([this](const Json& details) { maintenance_.push_back(details); });
    rs.pc_wait_for_manual_login_after_hard_error.set([this](const std::string& reason) {
      manual_.push_back(reason);
      r::PageSession s;
      s.ws = fake_page();
      return s;
    });
    // Stamps the clock at each target recovery so the back-off test can take the waits between
    // calls. It returns T2, and created_ decides whether the action line says created or
    // safe-rebind.
    rs.recover_missing_page_target.set([this] {
      target_recoveries_at_.push_back(waited());
      if (!target_script_.empty()) {
        Round next = target_script_.front();
        target_script_.pop_front();
        next();
      }
      return Json{{"target_id", "T2"}, {"created", created_}};
    });
  }

  // With no old socket this is a start-up. The retry pause defaults to the runner's own setting.
  r::PageSession run(std::shared_ptr<r::PageSocket> old = nullptr, double retry = r::PC_RECOVERY_RETRY_SECONDS) {
    return r::recover_pc_auto_session(std::move(old), state_, "AUTO启动，正在连接 PC Chrome 手机模式", retry);
  }

  std::deque<Round> script_, target_script_;
  std::function<void()> gate_fault_, reload_fault_;
  bool created_ = false;
  int settled_ = 0, rounds_ = 0, reconciles_ = 0, gates_ = 0;
  std::vector<int> reload_rounds_;
  std::vector<double> target_recoveries_at_;
  std::vector<Json> maintenance_;
  std::vector<std::string> manual_, reasons_;
  std::vector<std::shared_ptr<r::PageSocket>> handed_;
  Json state_ = Json{{"events", Json::object()}};
};

// No socket is handed in, so the first round gets nullptr. The reconciliation line comes before
// the success line, the gate is checked once, and nothing is waited.
TEST_F(Orchestrator, StartUpWithoutSocketRecoversReconcilesAndOpensTheGate) {
  settled_ = 1;
  r::PageSession page = run();
  ASSERT_TRUE(page.ws);
  EXPECT_EQ(handed_, (std::vector<std::shared_ptr<r::PageSocket>>{nullptr}));
  EXPECT_EQ(reasons_[0], "AUTO启动，正在连接 PC Chrome 手机模式");
  EXPECT_EQ(lines(), (std::vector<std::string>{"[崩溃恢复核对] 已处理 1 条提交中断记录。", "[PC恢复] ✅ 会话恢复，继续AUTO。"}));
  EXPECT_EQ(gates_, 1);
  EXPECT_DOUBLE_EQ(waited(), 0);
}

// Five unknown rounds fail and the sixth succeeds. There is one reload, in round 3, and five 5 s
// pauses make 25 s. Round 3's line shows 10.0 s, the two pauses since the run began.
TEST_F(Orchestrator, ThreeEqualUnknownRoundsReloadOnceInRoundThree) {
  for (int i = 0; i < 5; ++i) script_.push_back([] { throw unknown("neither login controls nor shell"); });
  run();
  EXPECT_EQ(reload_rounds_, (std::vector<int>{3}));
  EXPECT_EQ(rounds_, 6);
  EXPECT_DOUBLE_EQ(waited(), 25);
  const std::vector<std::string> all = lines();
  // Round 3: its unknown line, the reload lines, the pause lines.
  const auto third = std::find(all.begin(), all.end(),
                               "[PC恢复] UNKNOWN持续 10.0秒，第3轮；Chrome identity=OK；target重新绑定=OK；login evidence："
                               "login_controls=False，authenticated_group_A=True，authenticated_group_B=False。");
  ASSERT_NE(third, all.end());
  EXPECT_EQ(std::vector<std::string>(third + 1, third + 5),
            (std::vector<std::string>{
                "[PC恢复] 连续相同 UNKNOWN 已达3轮；执行一次受控 Page.reload，AUTO继续暂停，reload后仍需重新证明LOGGED_IN。",
                "[PC恢复] 受控reload复核：ready=True，state=LOGGED_IN，authenticated_group_A=True，authenticated_group_B=False；"
                "下一轮仍按完整身份、target、DOM和健康检查流程确认。",
                "[PC恢复] 登录状态尚未安全恢复，AUTO继续暂停：PCLoginStateUnknown: PC 网页登录状态无法确认",
                "[PC恢复] 5 秒后重新核验9333身份、target和网页登录状态。"}));
  EXPECT_TRUE(printed("[PC恢复] ✅ 会话恢复，继续AUTO。"));
}

// The gate-closed round neither counts toward nor ends the A run, so the third A falls in round 4
// and reloads there. B starts a new run at round 1 and reaches its own 3rd round, but gets no
// second reload.
TEST_F(Orchestrator, UnknownRunKeepsCountingAcrossOtherFailuresAndRestartsOnNewSignature) {
  script_ = {[] { throw unknown("A"); }, [] { throw unknown("A"); },
             [] { throw r::PCPageTargetGateClosed("gate"); }, [] { throw unknown("A"); },
             [] { throw unknown("B"); }, [] { throw unknown("B"); }, [] { throw unknown("B"); }};
  run();
  EXPECT_EQ(reload_rounds_, (std::vector<int>{4}));  // the third "A" round; never again in this call
  EXPECT_EQ(count_containing("第1轮"), 2);
  EXPECT_EQ(count_containing("第3轮"), 2);
}

// A state other than UNKNOWN keeps counting rounds up to 4 but never reloads.
TEST_F(Orchestrator, OnlyTheUnknownStateReloads) {
  for (int i = 0; i < 4; ++i) script_.push_back([] { throw unknown("loading", "LOGIN_PAGE_LOADING"); });
  run();
  EXPECT_TRUE(reload_rounds_.empty());
  EXPECT_EQ(count_containing("第4轮"), 1);
}

// Details that are not an object print every evidence field as False and a duration of 0.0. The
// message's newline becomes a space.
TEST_F(Orchestrator, UnknownWithoutDetailsUsesItsMessage) {
  script_ = {[] { throw r::PCLoginStateUnknown("第一行\n第二行", Json("not a record")); }};
  run();
  EXPECT_TRUE(printed("[PC恢复] UNKNOWN持续 0.0秒，第1轮；Chrome identity=OK；target重新绑定=OK；login evidence："
                      "login_controls=False，authenticated_group_A=False，authenticated_group_B=False。"));
  EXPECT_TRUE(printed("[PC恢复] 登录状态尚未安全恢复，AUTO继续暂停：PCLoginStateUnknown: 第一行 第二行"));
}

// The maintenance wait ends the A run, so the later A rounds count from 1 again. The reload done
// in round 3 is not repeated. The round after the handled failure gets no socket.
TEST_F(Orchestrator, MaintenanceEndsTheUnknownRunButNotTheReloadDone) {
  script_ = {[] { throw unknown("A"); }, [] { throw unknown("A"); }, [] { throw unknown("A"); },
             [] { throw r::PCMaintenanceWait("维护", Json{{"state", "WEBSITE_MAINTENANCE"}}); },
             [] { throw unknown("A"); }, [] { throw unknown("A"); }, [] { throw unknown("A"); }};
  run(fake_page());
  ASSERT_EQ(maintenance_.size(), 1u);
  EXPECT_EQ(maintenance_[0]["state"], "WEBSITE_MAINTENANCE");
  EXPECT_EQ(reload_rounds_, (std::vector<int>{3}));
  EXPECT_EQ(count_containing("第1轮"), 2);
  EXPECT_EQ(handed_[4], nullptr);  // no socket after a handled failure
}

// A failing reload is reported with its newline turned into a space. Round 3 still counts as a
// failed round, giving three pause lines.
TEST_F(Orchestrator, ReloadFailureIsReportedAndTheRoundGoesOn) {
  for (int i = 0; i < 3; ++i) script_.push_back([] { throw unknown("A"); });
  reload_fault_ = [] { throw std::runtime_error("Page.reload\nrefused"); };
  run();
  EXPECT_TRUE(printed("[PC恢复] 受控 Page.reload 未完成；AUTO保持暂停：runtime_error: Page.reload refused"));
  EXPECT_EQ(count_containing("登录状态尚未安全恢复"), 3);
}

// Seven stale rounds each call target recovery. The five ambiguous failures wait 5, 10, 30, 60 and
// 60 s, the created target is followed by the next call at once, and the recreate failure waits 5
// s: 170 s in all. The old socket is closed and the bound id cleared.
TEST_F(Orchestrator, FailedTargetRecoveriesBackOffThenAdoptAtOnce) {
  for (int i = 0; i < 7; ++i) script_.push_back([] { throw r::PCPageTargetStale("marker stale"); });
  for (int i = 0; i < 5; ++i)
    target_script_.push_back([] { throw r::PCPageTargetAmbiguous("存在多个QIV Page target，禁止自动创建新target。"); });
  // The sixth succeeds (created), then a recreate failure waits 5 s again.
  target_script_.push_back([] {});
  target_script_.push_back([] { throw r::PCPageTargetRecreateFailed("App恢复失败"); });
  created_ = true;
  auto old = fake_page();
  r::set_bound_target_id("T1");
  run(old);
  EXPECT_FALSE(old->is_open());
  EXPECT_EQ(r::bound_target_id(), "");
  ASSERT_EQ(target_recoveries_at_.size(), 7u);
  std::vector<double> waits;
  for (std::size_t i = 1; i < target_recoveries_at_.size(); ++i)
    waits.push_back(target_recoveries_at_[i] - target_recoveries_at_[i - 1]);
  EXPECT_EQ(waits, (std::vector<double>{5, 10, 30, 60, 60, 0}));
  EXPECT_DOUBLE_EQ(waited(), 170);
  EXPECT_TRUE(printed("[Target恢复] AMBIGUOUS，禁止Target.createTarget；EXECUTION_GATE=CLOSED：存在多个QIV Page "
                      "target，禁止自动创建新target。；30秒后复核。"));
  EXPECT_TRUE(printed("[Target恢复] Browser identity复核通过；target=T2；action=created；继续登录与执行门复核。"));
  EXPECT_TRUE(printed("[Target恢复] TARGET_RECREATE_FAILED；EXECUTION_GATE=CLOSED，不重启Chrome：PCPageTargetRecreateFailed: "
                      "App恢复失败；5秒后重试。"));
  EXPECT_EQ(count_containing("[Target恢复] TARGET_RECOVERY_REQUIRED；AUTO保持暂停，EXECUTION_GATE=CLOSED；由Runner单一owner"
                             "执行Browser CDP恢复：PCPageTargetStale: marker stale"),
            7);
}

// Round 1's target recovery succeeds with created false, which prints safe-rebind. Round 2's
// recovery throws an identity error and waits 5 s, and round 3 succeeds.
TEST_F(Orchestrator, SafeRebindAndForeignBrowserDuringTargetRecovery) {
  script_ = {[] { throw r::PCPageTargetMissing("x"); }, [] { throw r::PCPageTargetMissing("y"); }};
  target_script_ = {[] {}, [] { throw ChromeIdentityError("V3 专用 CDP 9333 当前没有监听进程。"); }};
  run();
  EXPECT_TRUE(printed("[Target恢复] Browser identity复核通过；target=T2；action=safe-rebind；继续登录与执行门复核。"));
  EXPECT_TRUE(printed("[PC恢复] Chrome身份尚未安全恢复，AUTO继续暂停：ChromeIdentityError: V3 专用 CDP 9333 当前没有监听进程。"));
  EXPECT_DOUBLE_EQ(waited(), 5);
  EXPECT_TRUE(printed("[PC恢复] ✅ 会话恢复，继续AUTO。"));
}

// The identity error waits the 7 s pause, and the closed gate waits 7 s again, for 14 s. The
// 250-character gate message is cut to 200 in its line. The retry after the gate reruns the whole
// round, so reconciliation runs twice.
TEST_F(Orchestrator, ClosedGateAndIdentityFailureWaitTheRetryPause) {
  std::string long_message(250, 'k');
  script_ = {[] { throw ChromeIdentityError("身份\r\n不符"); }};
  int gate_calls = 0;
  gate_fault_ = [&] {
    if (++gate_calls == 1) throw r::PCPageTargetGateClosed(long_message);
  };
  run(nullptr, 7);
  EXPECT_TRUE(printed("[PC恢复] Chrome身份尚未安全恢复，AUTO继续暂停：ChromeIdentityError: 身份  不符"));
  EXPECT_TRUE(printed("[PC恢复] 7 秒后重新核验9333身份、target和网页登录状态。"));
  EXPECT_TRUE(printed("[Target恢复] EXECUTION_GATE=CLOSED：" + std::string(200, 'k') + "；7秒后重新复核。"));
  EXPECT_EQ(reconciles_, 2);  // the whole round again, reconciliation included
  EXPECT_DOUBLE_EQ(waited(), 14);
}

// A hard login error goes to the manual-login wait once with its text. No further recovery round
// runs, and the gate is checked once before the manual success line.
TEST_F(Orchestrator, HardLoginErrorWaitsForAPersonThenChecksOnce) {
  script_ = {[] { throw r::PCHardLoginError("账号或密码错误"); }};
  settled_ = 1;
  run();
  EXPECT_EQ(manual_, (std::vector<std::string>{"账号或密码错误"}));
  EXPECT_EQ(rounds_, 1);
  EXPECT_EQ(gates_, 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"[崩溃恢复核对] 已处理 1 条提交中断记录。",
                                               "[PC恢复] ✅ 人工登录恢复并完成安全核对，继续AUTO。"}));

  // A closed gate on this path passes out.
  script_ = {[] { throw r::PCHardLoginError("账号或密码错误"); }};
  // The gate fake now throws every time; on the manual path that failure leaves the call.
  gate_fault_ = [] { throw r::PCPageTargetGateClosed("gate"); };
  EXPECT_THROW(run(), r::PCPageTargetGateClosed);
}

// Errors of kinds the orchestrator does not handle, and the non-exception StopRecovery, both pass
// out with no success line.
TEST_F(Orchestrator, UnknownKindsAndInterruptsPassOut) {
  script_ = {[] { throw std::logic_error("bug"); }};
  EXPECT_THROW(run(), std::logic_error);
  script_ = {[] { throw StopRecovery{}; }};
  EXPECT_THROW(run(), StopRecovery);
  EXPECT_EQ(count_containing("继续AUTO"), 0);
}

}  // namespace
}  // namespace qiv::test
