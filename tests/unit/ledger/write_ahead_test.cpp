// A ledger write is on disk when it returns: a process killed right after writing its
// attempt ahead, before it could submit, leaves the attempt in the state file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ledger_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

using WriteAhead = LedgerTest;

TEST_F(WriteAhead, AnAttemptWrittenAheadSurvivesAKillBeforeTheSubmit) {
  const std::string key = "R1:G7:live:handicap";
  const Json attempt = {{"amount", 50},  {"baseline_ids", Json::array({"OU1"})}, {"gid", "G7"},
                        {"side", "H"},   {"wtype", "RE"}, {"expected_type", "H"}, {"phase", "live"},
                        {"market", "handicap"}, {"started_at", "2024-06-10 02:13:20"}};
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Json state = qiv_rule_runner_v3_3::new_state();
    e::_mark_progress(state, key, 100, 40, "ATTEMPTING", Json{{"pending_attempt", attempt}, {"attempt_no", 2}});
    const char byte = 'w';
    (void)!write(ready[1], &byte, 1);
    pause();  // where the submit would follow
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  const Json state = reload();
  const Json& ev = state["events"][key];
  EXPECT_EQ(ev["status"], "ATTEMPTING");
  EXPECT_EQ(ev["pending_attempt"], attempt);
  EXPECT_EQ(ev["confirmed_filled_amount"], 40);
  EXPECT_EQ(ev["remaining_amount"], 60);
  // The event is resumed, never started afresh.
  EXPECT_TRUE(e::event_needs_execution(state, key));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "state.tmp"));
}

}  // namespace
}  // namespace qiv::test
