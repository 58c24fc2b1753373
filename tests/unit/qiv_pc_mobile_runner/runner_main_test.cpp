/*
 * Runs runner_main on the RunnerMain fakes and checks what it prints, returns and records as its
 * exit reason. The tests cover the compiled self-test switch, cloud authorization at start and
 * during the loop (refusals, unreachable waits, interrupts), the state file (corrupt or legacy),
 * the loop's stop, recovery and failure paths, the target gate, pre-match read spacing and rule
 * reloads. Expected times come from the fake clock: a normal pass sleeps 5 seconds, a cloud outage
 * waits 30, and the pass that requests the stop does not sleep. One test calls
 * wait_for_api_authorization directly with its own sleep and log callbacks.
 */
#include "qiv_pc_mobile_runner/runner_main.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_api_auth/errors.hpp"
#include "qiv_pc_mobile_runner/cloud_wait.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/exit_protocol.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "runner_fixture.hpp"
#include "support/scoped_env.hpp"
#include "util/console_io.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
using qiv_api_auth::QivApiError;

// Builds a queued cloud answer that throws QivApiError with the given code and message when the
// check runs it.
std::function<void()> fail_with(const std::string& code, const std::string& message) {
  return [code, message] { throw QivApiError(code, message); };
}

// " 1 " and "1" both run the smoke slot and return its value with nothing printed; "true" and "2"
// fall through to the normal start, which prints the banner and stops at the queued AUTH_REQUIRED
// refusal.
TEST_F(RunnerMain, SelfTestSwitchSkipsEverythingElse) {
  ScopedEnv env;
  for (const std::string value : {" 1 ", "1"}) {
    env.set("QIV_PC_COMPILED_SMOKE_TEST", value);
    r::runner_slots().run_compiled_release_smoke.set([] { return 7; });
    EXPECT_EQ(r::runner_main(), 7) << value;
    EXPECT_EQ(output(), "") << value;
  }
  for (const std::string value : {"true", "2"}) {
    env.set("QIV_PC_COMPILED_SMOKE_TEST", value);
    cloud_failures_ = {fail_with("AUTH_REQUIRED", "请先登录 QIV。")};
    EXPECT_EQ(r::runner_main(), std::nullopt) << value;
    EXPECT_TRUE(printed("QIV PC手机模式 AUTO v3.7")) << value;
  }
}

TEST_F(RunnerMain, RefusedCloudAccountEndsBeforeAnythingIsRead) {
  cloud_failures_ = {fail_with("AUTH_REQUIRED", "请先登录 QIV。")};
  EXPECT_EQ(r::runner_main(), std::nullopt);
  EXPECT_EQ(lines().back(), "[QIV API禁止] AUTH_REQUIRED：请先登录 QIV。；Chrome与AUTO均未启动。");
  EXPECT_EQ(r::runner_exit_reason(), "API_AUTH_BLOCK");
  EXPECT_TRUE(recover_reasons_.empty());
  // Eight lines means nothing after the refusal: no recovery, so no browser connection was
  // attempted.
  EXPECT_EQ(lines().size(), 8u);  // the banner (7 lines) and the refusal
}

// Only the exception's kind name is printed; its message text must not appear.
TEST_F(RunnerMain, OtherCloudStartFailureIsNamedByKind) {
  cloud_failures_ = {[] { throw std::invalid_argument("secret detail"); }};
  EXPECT_EQ(r::runner_main(), std::nullopt);
  EXPECT_EQ(lines().back(), "[QIV API禁止] AUTH_INIT_FAILED：invalid_argument；Chrome与AUTO均未启动。");
  EXPECT_EQ(r::runner_exit_reason(), "API_AUTH_BLOCK");
}

// Three transient failures each cost one 30-second wait: 3 × 30 = 90 seconds, and the fourth call
// succeeds. stop_at_pass_ 1 ends the loop on its first pass, which adds no 5-second sleep, so
// exactly 90 seconds pass.
TEST_F(RunnerMain, UnreachableCloudIsWaitedForEvery30Seconds) {
  cloud_failures_ = {fail_with("API_UNREACHABLE", "x"), fail_with("API_TIMEOUT", "x"),
                     fail_with("SERVICE_UNAVAILABLE", "x")};
  const auto start = clock_->monotonic();
  stop_at_pass_ = 1;
  r::runner_main();
  EXPECT_EQ(clock_->monotonic() - start, std::chrono::seconds(90) + std::chrono::seconds(0)) << output();
  const auto l = lines();
  const auto first = std::find(l.begin(), l.end(), "[授权复核] ⚠ QIV API暂时不可达；AUTO已暂停，Runner保持运行；30秒后重试。");
  ASSERT_NE(first, l.end());
  EXPECT_EQ(*(first + 1), "[授权复核] 仍在等待QIV API恢复（第2轮）。");
  EXPECT_EQ(*(first + 2), "[授权复核] 仍在等待QIV API恢复（第3轮）。");
  EXPECT_EQ(*(first + 3), "[授权复核] ✅ QIV API恢复，授权确认正常；AUTO自动继续。");
  EXPECT_EQ(*(first + 4), "[QIV API] ✅ user=tester");
}

// The second cloud answer requests a stop before it throws, so the wait gives up and the
// diagnostics wrapper prints the end block with USER_STOP and 130, then rethrows UserInterrupt.
TEST_F(RunnerMain, InterruptDuringTheCloudWaitEscapesAs130) {
  cloud_failures_ = {fail_with("API_UNREACHABLE", "x"), [] { request_console_stop(); throw QivApiError("API_TIMEOUT", "x"); }};
  EXPECT_THROW(r::run_main_with_exit_diagnostics(r::runner_main), r::UserInterrupt);
  const auto l = lines();
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[l.size() - 3], "[Runner结束]");
  EXPECT_EQ(l[l.size() - 2], "reason=USER_STOP");
  EXPECT_EQ(l.back(), "exit_code=130");
}

// The expected line shows "\n" and "\r" turned into spaces and "继续AUTO" split into "继续 AUTO"; the
// second check confirms the name could not print a line equal to the end marker.
TEST_F(RunnerMain, PeerUserNameStaysOnOneLine) {
  username_ = "ev\nil继续AUTO\r[Runner结束]";
  stop_at_pass_ = 1;
  r::runner_main();
  EXPECT_TRUE(printed("[QIV API] ✅ user=ev il继续 AUTO [Runner结束]")) << output();
  EXPECT_FALSE(printed("[Runner结束]"));
}

// Unparsable state ends with exit code 1 and UNEXPECTED_EXIT before any recovery, and the file
// keeps its exact bytes.
TEST_F(RunnerMain, CorruptStateFileEndsUnexpectedAndStaysUntouched) {
  const std::string bytes = "{not json";
  write_all(qiv_rule_runner_v3_3::STATE_PATH(), bytes);
  EXPECT_ANY_THROW(r::run_main_with_exit_diagnostics(r::runner_main));
  EXPECT_EQ(read_all(qiv_rule_runner_v3_3::STATE_PATH()), bytes);
  EXPECT_EQ(lines().back(), "exit_code=1");
  EXPECT_EQ(r::runner_exit_reason(), "UNEXPECTED_EXIT");
  EXPECT_TRUE(recover_reasons_.empty());
}

TEST_F(RunnerMain, LegacyLocksBecomeFinalLocksAtStart) {
  Json state = qiv_rule_runner_v3_3::new_state();
  state["events"]["R1:G7"] = {{"status", "uncertain_locked"}, {"code", "555"}};
  qiv_rule_runner_v3_3::save_state(state);
  EXPECT_EQ(r::run_main_with_exit_diagnostics(r::runner_main), 0);
  EXPECT_EQ(qiv_rule_runner_v3_3::load_state()["events"]["R1:G7"]["status"], "LOCKED_AMBIGUOUS");
  EXPECT_TRUE(printed("[状态升级] 已把 1 条旧版“uncertain_locked”锁定记录改为 LOCKED_AMBIGUOUS；这些事件不会自动补投。"))
      << output();
}

// With the default stop_at_pass_ 3 there are three page checks and one recovery, at start; there
// are no rules, so no live read. The output ends with a blank line, the stop notice and the end
// block, and the last socket is closed.
TEST_F(RunnerMain, InterruptInTheLoopStopsQuietly) {
  EXPECT_EQ(r::run_main_with_exit_diagnostics(r::runner_main), 0);
  EXPECT_EQ(recover_reasons_, std::vector<std::string>{"AUTO启动，正在连接 PC Chrome 手机模式"});
  EXPECT_EQ(page_checks_, 3);
  EXPECT_EQ(live_reads_, 0);  // no valid rule: no read
  EXPECT_NE(output().find("\n\n[S] VO DOVI已停止。\n[S] [Runner结束]\n[S] reason=USER_STOP\n[S] exit_code=0\n"),
            std::string::npos)
      << output();
  EXPECT_TRUE(printed("[运行] 每 5 秒检查一次；规则保存后自动热加载。"));
  EXPECT_FALSE(sockets_.back()->is_open());
}

// Every pass also moves the clock 30 seconds; from pass 2 on, the next cloud check refuses with
// TOKEN_INVALID, so the run ends with the business-stop wording and a closed socket.
TEST_F(RunnerMain, RefusalInALoopRecheckStopsBusiness) {
  stop_at_pass_ = 100;
  page_fault_ = [this](int pass) {
    if (pass == 2) cloud_failures_ = {fail_with("TOKEN_INVALID", "登录状态已失效，请重新登录。")};
    clock_->advance(std::chrono::seconds(30));
  };
  EXPECT_EQ(r::runner_main(), std::nullopt);
  EXPECT_EQ(lines().back(), "[QIV API禁止] TOKEN_INVALID：登录状态已失效，请重新登录。；AUTO已停止业务执行，用户数据保持不变。");
  EXPECT_EQ(r::runner_exit_reason(), "API_AUTH_BLOCK");
  EXPECT_FALSE(sockets_.back()->is_open());
}

// The pass that needs recovery goes straight to it without sleeping; pass 2 sleeps 5 seconds and
// pass 3 requests the stop, so 5 seconds pass in all.
TEST_F(RunnerMain, BrowserRecoveryNeededRecoversAtOnce) {
  page_fault_ = [](int pass) {
    if (pass == 1) throw qiv_rule_runner_v3_5_auto::BrowserRecoveryNeeded("PC 网页登录状态=LOGGED_OUT");
  };
  const auto start = clock_->monotonic();
  r::runner_main();
  ASSERT_EQ(recover_reasons_.size(), 2u);
  EXPECT_EQ(recover_reasons_[1], "PC 网页登录状态=LOGGED_OUT");
  EXPECT_EQ(page_checks_, 3);
  EXPECT_EQ(clock_->monotonic() - start, std::chrono::seconds(5));  // only pass 2 slept
}

// Binding another socket to T2 raises the generation from 1 to 2, so pass 2's check throws for
// socket 0, which is closed, and the error text becomes the second recovery reason.
TEST_F(RunnerMain, StaleSocketGoesToTargetRecovery) {
  page_fault_ = [this](int pass) {
    if (pass == 1) {
      auto other = fake_page();
      r::_bind_page_target_generation(*other, "T2");  // the bound socket is now stale
    }
  };
  // The check of pass 1 binds T2 after its own generation check: pass 2 finds the stale socket.
  stop_at_pass_ = 4;
  r::runner_main();
  ASSERT_EQ(recover_reasons_.size(), 2u) << output();
  EXPECT_EQ(recover_reasons_[1],
            "CDP target/socket失效：PCPageTargetGenerationChanged: Page target generation已变化：旧=1，当前=2。");
  EXPECT_TRUE(printed("[PC状态] 浏览器关键调用失效，暂停AUTO并进入恢复：" + recover_reasons_[1]));
  EXPECT_FALSE(sockets_[0]->is_open());
}

// Reads 1–3 fail and are counted 1, 2, 3; the handler hands over at 3. Read 4 succeeds and read 5
// fails, so the count restarts at 1.
TEST_F(RunnerMain, DataChannelFailuresAreCountedAndHandedOver) {
  write_rules(Json::array({live_rule("R1")}));
  std::vector<int> counts;
  r::runner_slots().handle_pc_data_channel_failure.set(
      [&counts](r::PageSession session, Json&, const std::exception&, int failures) {
        counts.push_back(failures);
        return r::DataChannelOutcome{std::move(session), failures >= 3};
      });
  live_fault_ = [](int read) {
    if (read <= 3 || read == 5) throw qiv_single_bet_test_v1_5::PageFetchError("读取失败");
  };
  stop_at_pass_ = 6;
  r::runner_main();
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1})) << output();
  EXPECT_TRUE(printed("[循环异常] PageFetchError: 读取失败"));
}

// A plain failure is printed with its kind and flattened text and causes no recovery; passes 1 and
// 2 each sleep 5 seconds and pass 3 stops, giving 10.
TEST_F(RunnerMain, OtherPassFailureIsLoggedAndSleptOn) {
  page_fault_ = [](int pass) {
    if (pass == 1) throw std::runtime_error("boom\n继续AUTO");
  };
  const auto start = clock_->monotonic();
  r::runner_main();
  EXPECT_TRUE(printed("[循环异常] runtime_error: boom 继续 AUTO")) << output();
  EXPECT_EQ(recover_reasons_.size(), 1u);
  EXPECT_EQ(clock_->monotonic() - start, std::chrono::seconds(10));
}

// The gate is marked for T1, the target recovery binds, so live games are still read on both
// passes but no engine cycle runs.
TEST_F(RunnerMain, PendingGateRunsNoCycle) {
  write_rules(Json::array({live_rule("R1")}));
  r::_set_target_gate_pending("T1");
  stop_at_pass_ = 2;
  r::runner_main();
  EXPECT_EQ(cycles_, 0);
  EXPECT_EQ(live_reads_, 2);
  EXPECT_TRUE(printed("[循环异常] PCPageTargetGateClosed: 新Page target尚未完成登录、未完成下注核对或两次盘口健康检查。"))
      << output();
}

TEST_F(RunnerMain, CyclesRunOnAnOpenGate) {
  write_rules(Json::array({live_rule("R1")}));
  stop_at_pass_ = 2;
  r::runner_main();
  EXPECT_EQ(cycles_, 2) << output();
  EXPECT_TRUE(prematch_read_times_.empty());  // live rules need no pre-match games
}

// Pass 1 reads pre-match games at start and its cycle fails without a handover; pass 2 follows at
// once, still at start, so it does not read again; pass 3 comes after a 5-second sleep and reads
// at start + 5.
TEST_F(RunnerMain, PrematchReadsOnlyWhenNeededAndFiveSecondsApart) {
  write_rules(Json::array({live_rule("R1", {{"phase", "prematch"}})}));
  // The first cycle fails on the data channel: the next pass comes at once, too early
  // for another pre-match read.
  r::runner_slots().run_engine_auto_cycle.set([this](auto&&...) -> Json {
    if (++cycles_ == 1) throw qiv_single_bet_test_v1_5::PageFetchError("读取失败");
    return Json::object();
  });
  r::runner_slots().handle_pc_data_channel_failure.set(
      [](r::PageSession session, Json&, const std::exception&, int) { return r::DataChannelOutcome{std::move(session), false}; });
  stop_at_pass_ = 3;
  const double start = clock_->unix_seconds();
  r::runner_main();
  EXPECT_EQ(cycles_, 3) << output();
  EXPECT_EQ(prematch_read_times_, (std::vector<double>{start, start + 5})) << output();
}

// Reads happen on passes 1, 2 and 4: pass 2 loaded R1 before its check broke the file, pass 3
// finds it broken and reads nothing, and pass 4 loads the mended file with R2.
TEST_F(RunnerMain, FailedReloadFailsClosedUntilTheFileIsMended) {
  write_rules(Json::array({live_rule("R1")}));
  stop_at_pass_ = 4;
  page_fault_ = [](int pass) {
    if (pass == 2) write_all(qiv_rule_runner_v3_3::RULES_PATH(), "{broken");
    if (pass == 3) write_rules(Json::array({live_rule("R2")}));
  };
  r::runner_main();
  // The keeper runs before the page check: pass 3 sees the broken file, pass 4 the mended one.
  EXPECT_EQ(live_reads_, 3) << output();
  EXPECT_TRUE(printed_containing("[规则热更新失败] "));
  EXPECT_TRUE(printed_containing("[规则热更新] 已重新载入："));
}

// An initial error makes the wait sleep 30 seconds before its first call, which succeeds, with two
// log lines. With no initial error, AUTH_REQUIRED is thrown on through instead of waited on.
TEST(CloudWait, InitialErrorWaitsFirstAndHardErrorsPassThrough) {
  std::vector<std::string> log;
  std::vector<double> sleeps;
  int calls = 0;
  auto session = r::wait_for_api_authorization(
      [&calls] {
        ++calls;
        return std::make_shared<const qiv_api_auth::AuthSession>();
      },
      QivApiError("API_SERVER_ERROR", "x", 503), [&sleeps](double s) { sleeps.push_back(s); },
      [&log](const std::string& line) { log.push_back(line); });
  EXPECT_NE(session, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sleeps, std::vector<double>{30});
  EXPECT_EQ(log.size(), 2u);
  EXPECT_THROW(r::wait_for_api_authorization([]() -> std::shared_ptr<const qiv_api_auth::AuthSession> {
                 throw QivApiError("AUTH_REQUIRED", "请先登录 QIV。", 401);
               }, std::nullopt, [](double) {}, [](const std::string&) {}),
               QivApiError);
}

}  // namespace
}  // namespace qiv::test
