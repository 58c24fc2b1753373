// The engine module's console rule runner: the arming answer, hits handed to the
// older order path once, watched-only rules, a failed read, Ctrl+C and kill -9.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <thread>

#include "console_ground.hpp"
#include "qiv_rule_runner_v3_3/console_runner.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "support/child_program.hpp"
#include "util/json_bounded.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_3;
using namespace std::chrono_literals;

// Fixture that runs the rule runner's main function inside the test process, against the simulator
// prepared by ConsoleToolGround, with the console answer taken from a string.
class ConsoleRunner : public ConsoleToolGround {
 protected:
  // Runs the runner in this process for `passes` passes (then the stop request).
  ConsoleRun run(const std::string& input, int passes) {
    // The clock's budget is POLL_SECONDS times passes, so each pass uses up one poll interval.
    // With a 5-second poll and passes = 3 the budget is 15 seconds.
    use_clock(std::make_shared<PausingClock>(std::chrono::seconds(e::POLL_SECONDS * passes)));
    // The stream lives only for this call, and run_console reads the arming answer from it. An
    // empty string gives the runner end of input at its first read.
    std::istringstream in(input);
    return run_console(e::rule_runner_main, in);
  }
};

// Lower-case "arm" does not arm. The rule still loads as executable, but each pass only prints a
// watch-only line, so two passes give two hits, two watch-only lines, no bet and no quote request.
TEST_F(ConsoleRunner, UnarmedRunOnlyWatches) {
  write_rules(Json::array({live_handicap_rule()}));
  const ConsoleRun r = run("arm\n", 2);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("✅ 已载入 [可真实执行]：主队让球"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("当前为全监控模式，不会提交真实注单。"), std::string::npos);
  EXPECT_NE(r.out.find("[运行] 每 5 秒检查滚球；赛前列表约每30秒读取一次。Ctrl+C 停止。"), std::string::npos);
  EXPECT_EQ(count_of(r.out, "[命中] 主队让球 | 测试联赛 | 北港联 vs 东城FC | 60' | 0-0 | 让球 0.5"), 2) << r.out;
  EXPECT_EQ(count_of(r.out, "[只监控] ARM未开启"), 2);
  // The stop line must be the very last output, so nothing is printed once the loop has ended.
  EXPECT_EQ(r.out.substr(r.out.size() - std::string("\n已停止。\n").size()), "\n已停止。\n");
  EXPECT_EQ(bets(), 0);
  // No FT_order_view request at all shows that the watch-only branch stops before any quote is
  // fetched.
  EXPECT_EQ(requests_of("FT_order_view"), 0);
}

// The padded answer " ARM " arms the runner, so whitespace around the answer is ignored while the
// case of the letters still matters.
TEST_F(ConsoleRunner, ArmedRunHandsTheHitOverOnce) {
  write_rules(Json::array({live_handicap_rule()}));
  const ConsoleRun r = run(" ARM \n", 3);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("⚠ 已开启 ARM；只有标记为‘可真实执行’的滚球让球单步骤规则会提交。"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "[命中]"), 1) << r.out;  // later passes skip the recorded pair
  EXPECT_NE(r.out.find("[成功] 今日注单=OU"), std::string::npos) << r.out;
  EXPECT_EQ(bets(), 1);
  // The state file keys the record as rule id, a colon, then game id. The submitted status stored
  // there is what makes the later passes skip the pair.
  EXPECT_EQ((*json::parse_bounded(read_all(state_path())))["events"][std::string("r1:") + kGid]["status"],
            "submitted");
}

// A rule with once_per_match off stays watch-only even under ARM. The saved uncertain_locked
// record for the same pair does not hide its hits, because both passes still print the repeat-rule
// notice.
TEST_F(ConsoleRunner, RepeatableRuleIsOnlyWatched) {
  Json rule = live_handicap_rule();
  rule["once_per_match"] = false;
  Json state = e::new_state();
  state["events"][std::string("r1:") + kGid] = Json{{"status", "uncertain_locked"}};
  // Saved before the run so that the runner loads this record when it starts.
  e::save_state(state, state_path());
  write_rules(Json::array({rule}));
  const ConsoleRun r = run("ARM\n", 2);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("✅ 已载入 [只监控]：主队让球"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "[只监控] 重复触发规则暂不允许真实自动执行"), 2) << r.out;
  EXPECT_EQ(bets(), 0);
  EXPECT_EQ(requests_of("FT_order_view"), 0);
}

// The 502 fault on the live list request must yield exactly one loop-error line, printed before
// the one watch-only line. A failed read is therefore reported and the next pass still runs.
TEST_F(ConsoleRunner, FailedLiveReadIsReportedAndTheLoopGoesOn) {
  write_rules(Json::array({live_handicap_rule()}));
  fault({{"kind", "status"}, {"status", 502}, {"match", "showtype=live"}});
  // A blank answer leaves ARM off.
  const ConsoleRun r = run("\n", 2);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "[循环异常] "), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "[只监控] ARM未开启"), 1) << r.out;
  EXPECT_LT(r.out.find("[循环异常] "), r.out.find("[只监控] ARM未开启"));
}

// One rule fails validation, because a total market conflicts with real_allowed, and the other is
// disabled. With nothing loaded the runner exits 0 without asking for ARM.
TEST_F(ConsoleRunner, WithoutAValidRuleItEndsBeforeAsking) {
  Json invalid = live_handicap_rule("r2");
  invalid["market"] = "total";
  Json disabled = live_handicap_rule("r3");
  disabled["enabled"] = false;
  write_rules(Json::array({invalid, disabled}));
  // Empty input and a single pass: the runner must finish without reading any answer.
  const ConsoleRun r = run("", 1);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("❌ 规则无效：主队让球 | real_allowed与规则类型冲突"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("当前没有有效规则。"), std::string::npos);
  EXPECT_EQ(r.out.find("输入 ARM"), std::string::npos);
  EXPECT_EQ(count_of(r.out, "已载入"), 0);

  // A missing rules file is an error, unlike an empty rule set: status 1, with the reason on
  // stderr.
  std::filesystem::remove(dir_ / "rules.json");
  const ConsoleRun missing = run("", 1);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("找不到规则文件"), std::string::npos) << missing.err;
}

// The runner as a program: its own session wait, Ctrl+C, and a kill -9 in the middle
// of a submit.
class RunnerProgram : public ConsoleToolGround {
 protected:
  // Starts the built runner as a child process. It gets the page's debugging list URL, the test
  // directory as user data directory and the account-key variable removed; `input` becomes its
  // stdin.
  std::unique_ptr<ChildProgram> start(const std::string& input) {
    return std::make_unique<ChildProgram>(
        std::filesystem::path(QIV_BINARY_DIR) / "out" / "qiv_rule_runner_v3_3",
        std::map<std::string, std::optional<std::string>>{{"CDP_URL", page_->site->chrome().list_url()},
                                                          {"QIV_PC_USER_DATA_DIR", dir_.path().string()},
                                                          {"QIV_PC_ACCOUNT_KEY", std::nullopt}},
        input);
  }
  // Waits until the program's output holds `text` (up to `limit`).
  static bool wait_output(ChildProgram& p, const std::string& text, std::chrono::milliseconds limit) {
    // Checks every 100 ms. A match that shows up after the last check inside the limit is missed,
    // and the function returns false.
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (p.out().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // The standalone program keeps its own state and rules file names in the user data directory,
  // separate from the files used by the in-process runs.
  std::filesystem::path program_state() const { return dir_ / "qiv_rule_state_v3_4_auto.json"; }
  void program_rules(const Json& rules) {
    write_all(dir_ / "qiv_rules_v3_3.json", json::dump(Json{{"version", "3.3"}, {"rules", rules}}));
  }
};

// A SIGINT sent after the first watch-only line must end the loop with status 0, with the stop
// line printed last.
TEST_F(RunnerProgram, InterruptEndsTheLoop) {
  program_rules(Json::array({live_handicap_rule()}));
  auto p = start("arm\n");
  ASSERT_TRUE(wait_output(*p, "[只监控] ARM未开启", 60s)) << p->out() << p->err();
  p->signal(SIGINT);
  ASSERT_EQ(p->wait(20s), 0) << p->out() << p->err();
  EXPECT_EQ(p->out().substr(p->out().size() - std::string("\n已停止。\n").size()), "\n已停止。\n");
  EXPECT_EQ(bets(), 0);
}

// FT_bet is held back for 6 seconds, so the process can be killed while its submit is in flight,
// after the attempting mark is already on disk.
TEST_F(RunnerProgram, KilledDuringTheSubmitItNeverSendsAgain) {
  program_rules(Json::array({live_handicap_rule()}));
  fault({{"kind", "delay"}, {"seconds", 6}, {"match", "FT_bet"}});
  auto first = start("ARM\n");
  const std::string key = std::string("r1:") + kGid;
  bool attempting = false;
  // Reads the state file every 50 ms for up to 60 s. A missing or unparsable file just means keep
  // waiting.
  for (auto end = std::chrono::steady_clock::now() + 60s; !attempting && std::chrono::steady_clock::now() < end;) {
    auto doc = json::parse_bounded(read_all(program_state()));
    attempting = doc && (*doc)["events"].contains(key) && (*doc)["events"][key]["status"] == "attempting";
    if (!attempting) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(attempting) << first->out() << first->err();
  // The submit line follows the attempting mark, so the kill lands between writing the mark and
  // receiving any reply.
  ASSERT_TRUE(wait_output(*first, "[提交一次]", 5s));
  ::kill(first->pid(), SIGKILL);
  // The child reports a signal death as 128 plus the signal number, which is 137 for SIGKILL.
  ASSERT_EQ(first->wait(10s), 128 + SIGKILL);
  // The page still sends the request it was given: the bet stands on the site.
  for (auto end = std::chrono::steady_clock::now() + 20s; ledger().empty() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(200ms);
  // The delayed request still reaches the simulator after its sender died, so exactly one wager
  // stands.
  ASSERT_EQ(ledger().size(), 1u);
  // No outcome was ever written, so the record stays at attempting.
  EXPECT_EQ((*json::parse_bounded(read_all(program_state())))["events"][key]["status"], "attempting");

  // A new run sees the record and never sends the order again.
  auto second = start("ARM\n");
  // After the run banner, two poll intervals give the loop at least two passes over the game
  // before SIGINT.
  ASSERT_TRUE(wait_output(*second, "[运行]", 60s)) << second->out() << second->err();
  std::this_thread::sleep_for(std::chrono::seconds(e::POLL_SECONDS * 2));
  second->signal(SIGINT);
  ASSERT_EQ(second->wait(30s), 0) << second->out() << second->err();
  // No hit line at all: the attempting record makes the new run skip the pair, and both the bet
  // count and the ledger stay at one.
  EXPECT_EQ(count_of(second->out(), "[命中]"), 0) << second->out();
  EXPECT_EQ(bets(), 1);
  EXPECT_EQ(ledger().size(), 1u);
}

}  // namespace
}  // namespace qiv::test
