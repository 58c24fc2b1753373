// The supervised child of the platform layer and the reader thread over it, with
// small system programs and the scripted stand-in runner.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/supervised_child.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/runner_supervision/output_reader.hpp"
#include "qiv_pc_control/runner_supervision/runner_child.hpp"
#include "support/fake_runner.hpp"
#include "support/temp_dir.hpp"

namespace qiv_pc_control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qiv::platform::SupervisedChildOptions;

std::map<std::string, std::string> plain_env() { return {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}}; }

std::string read_all(qiv::platform::SupervisedChild& child) {
  std::string out;
  char buf[4096];
  while (size_t got = child.read_output(buf, sizeof buf)) out.append(buf, got);
  return out;
}

std::unique_ptr<qiv::platform::SupervisedChild> start(std::vector<std::string> argv, std::string folder = "") {
  SupervisedChildOptions o;
  o.argv = std::move(argv);
  o.working_folder = std::move(folder);
  o.environment = plain_env();
  o.environment["FOO"] = "bar baz";
  return qiv::platform::start_supervised_child(o);
}

// Each argv element reaches the program as it stands, with no shell in between, so ";", "touch"
// and "$FOO" stay literal text.
TEST(SupervisedChild, ArgumentsReachTheProgramUnchangedAndOutputIsMerged) {
  qiv::test::TempDir dir;
  const std::string marker = (dir.path() / "made").string();
  // echo joins its two arguments with one space, which gives the expected text below.
  auto child = start({"/bin/echo", "a; touch " + marker, "$FOO"});
  EXPECT_EQ(read_all(*child), "a; touch " + marker + " $FOO\n");
  EXPECT_EQ(child->wait(), 0);
  // The marker file is absent, which shows that no shell ran the embedded "touch".
  EXPECT_FALSE(fs::exists(marker));

  // sh runs in the temp folder. pwd shows the working folder and the quoted $FOO shows the
  // environment value with its space kept. The err line shows stderr arriving in the same stream
  // as stdout, and cat ends at once on an empty stdin.
  auto sh = start({"sh", "-c", "pwd; echo \"$FOO\"; echo err >&2; cat; exit 7"}, dir.path().string());
  EXPECT_EQ(getpgid(sh->pid()), sh->pid());  // a group of its own
  // The expected folder goes through fs::canonical so that a temp path reached through a symlink
  // still matches the resolved path that pwd prints.
  EXPECT_EQ(read_all(*sh), fs::canonical(dir.path()).string() + "\nbar baz\nerr\n");  // stdin: the null device
  EXPECT_EQ(sh->wait(), 7);
  // After wait, poll keeps returning the stored exit code, 7, rather than nullopt.
  EXPECT_EQ(sh->poll(), 7);
}

// A death by signal N gives the code -N: SIGKILL, 9, gives -9.
TEST(SupervisedChild, DeathBySignalGivesMinusTheSignal) {
  auto child = start({"sleep", "30"});
  // poll returns nullopt while the child is still running.
  EXPECT_EQ(child->poll(), std::nullopt);
  child->kill();
  EXPECT_EQ(child->wait(), -SIGKILL);
  EXPECT_NO_THROW(child->kill());  // reaped: nothing is sent any more
}

// sh starts sleep in the background, prints its pid and waits for it. kill_group signals the
// child's whole group, so the grandchild dies as well.
TEST(SupervisedChild, GroupKillEndsWhatTheChildStarted) {
  auto child = start({"sh", "-c", "sleep 30 & echo $!; wait"});
  std::string first;
  char c;
  while (child->read_output(&c, 1) == 1 && c != '\n') first += c;
  const int grandchild = std::stoi(first);
  child->kill_group();
  EXPECT_EQ(child->wait(), -SIGKILL);
  // The grandchild may still be visible briefly after the group kill, so it is polled every 10 ms
  // for up to 5 s.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (::kill(grandchild, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_NE(::kill(grandchild, 0), 0) << "grandchild " << grandchild << " still alive";
}

// kill always fails with EPERM, and waitpid fails with ECHILD until fail_wait is cleared. kill,
// kill_group and check_exit turn these failures into ChildControlError, while poll reports nullopt
// instead of throwing.
TEST(SupervisedChild, FailingKillsAndWaitsAreReported) {
  SupervisedChildOptions o;
  o.argv = {"sleep", "30"};
  o.environment = plain_env();
  o.calls.kill = [](int, int) {
    errno = EPERM;
    return -1;
  };
  // The real waitpid is kept so that later waits can reach it once fail_wait is false.
  auto real_waitpid = o.calls.waitpid;
  bool fail_wait = true;
  o.calls.waitpid = [&](int pid, int* status, int options) {
    if (fail_wait) {
      errno = ECHILD;
      return -1;
    }
    return real_waitpid(pid, status, options);
  };
  auto child = qiv::platform::start_supervised_child(o);
  EXPECT_THROW(child->kill(), qiv::platform::ChildControlError);
  EXPECT_THROW(child->kill_group(), qiv::platform::ChildControlError);
  EXPECT_THROW(child->check_exit(), qiv::platform::ChildControlError);
  EXPECT_EQ(child->poll(), std::nullopt);
  fail_wait = false;
  ::kill(child->pid(), SIGKILL);
  EXPECT_EQ(child->wait(), -SIGKILL);
}

TEST(SupervisedChild, MissingProgramIsAStartError) {
  try {
    start({"/nonexistent/QIV_PC_RUNNER"});
    FAIL() << "started";
  } catch (const qiv::platform::ChildStartError& e) {
    // rfind with position 0 is a starts-with check on the error text.
    EXPECT_EQ(std::string(e.what()).rfind("FileNotFoundError: ", 0), 0u) << e.what();
  }
}

// --- reader ---------------------------------------------------------------------------

class ReaderTest : public ::testing::Test {
 protected:
  // Each test gets the scripted runner installed at runner_ before it runs.
  void SetUp() override { qiv::test::install_fake_runner(runner_); }

  // The script reaches the runner through FAKE_RUNNER_SCRIPT, and the runner starts in the temp
  // folder.
  std::shared_ptr<RunnerChild> run(const qiv::Json& script) {
    auto env = plain_env();
    env["FAKE_RUNNER_SCRIPT"] = qiv::test::fake_runner_script(script);
    return start_runner_child({runner_.string()}, dir_.path().string(), env);
  }
  // Events of one reader until its "exit".
  std::vector<RunnerOutputEvent> read(std::shared_ptr<RunnerChild> child, const fs::path& log) {
    SharedQueue<RunnerOutputEvent> queue;
    start_output_reader(child, queue, log);
    std::vector<RunnerOutputEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto e = queue.try_take()) {
        events.push_back(*e);
        if (e->kind == "exit") break;
      } else {
        std::this_thread::sleep_for(2ms);
      }
    }
    return events;
  }
  // "line" events carry a std::string, and "reported_reason" and "reader_error" events carry a
  // RunnerEventText. Events of any other kind add nothing.
  static std::vector<std::string> of_kind(const std::vector<RunnerOutputEvent>& events, const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.kind != kind) continue;
      if (kind == "line") out.push_back(std::any_cast<std::string>(e.value));
      if (kind == "reported_reason" || kind == "reader_error") out.push_back(std::any_cast<RunnerEventText>(e.value).text);
    }
    return out;
  }
  static RunnerExitEvent exit_of(const std::vector<RunnerOutputEvent>& events) {
    EXPECT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "exit");
    // An empty list yields a default RunnerExitEvent, so the test can go on after the recorded
    // failure.
    return events.empty() ? RunnerExitEvent{} : std::any_cast<RunnerExitEvent>(events.back().value);
  }

  qiv::test::TempDir dir_;
  // runner_ and log_ are built from dir_, which works only because dir_ is declared before them.
  fs::path runner_ = dir_.path() / "runner" / "QIV_PC_RUNNER";
  fs::path log_ = dir_.path() / "logs" / "PC_AUTO.log";
};

TEST_F(ReaderTest, LinesGoToTheLogAndTheQueueInOrderAndTheEndBlockReportsItsReason) {
  // Three CR/LF/CR-ended lines come first. Next the hex piece: e4b8ad is one whole character, ff
  // becomes U+FFFD and 0a ends the line. "reason=OUTSIDE" comes before the block, and the final
  // unterminated text is flushed at the exit.
  auto child = run({{{"raw", "one\r\ntwo\rthree\n"}},
                    {{"hex", "e4b8ad ff 0a"}},
                    {{"line", "reason=OUTSIDE"}},
                    {{"end_block", {"API_AUTH_BLOCK", 0}}},
                    {{"raw", "last without end"}},
                    {{"exit", 0}}});
  const auto events = read(child, log_);
  const auto lines = of_kind(events, "line");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"one\n", "two\n", "three\n", "中\xEF\xBF\xBD\n"}));
  EXPECT_EQ(lines.back(), "last without end");
  // Only the reason inside the end block is reported. reason=OUTSIDE appears as a line but not as
  // a reason.
  EXPECT_EQ(of_kind(events, "reported_reason"), std::vector<std::string>{"API_AUTH_BLOCK"});
  EXPECT_EQ(exit_of(events).exit_code, 0);
  EXPECT_EQ(exit_of(events).pid, child->pid());
  std::string joined;
  for (const auto& l : lines) joined += l;
  std::ifstream in(log_, std::ios::binary);
  // The log holds exactly the lines the queue received, in the same order, read back in binary.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), joined);
}

TEST_F(ReaderTest, AKilledRunnerReportsNoReasonOnlyItsExit) {
  auto child = run({{{"line", "running"}}});
  // The pause lets the runner start and print before it is ended.
  std::this_thread::sleep_for(200ms);
  child->terminate();
  const auto events = read(child, log_);
  EXPECT_TRUE(of_kind(events, "reported_reason").empty());
  EXPECT_EQ(exit_of(events).exit_code, -SIGKILL);
}

// A plain file named "logs" takes the place of the log's folder, so the log cannot be opened. The
// reader reports this once, forwards no lines, and still reads the 10 MiB flood so the runner can
// reach its exit 0.
TEST_F(ReaderTest, UnopenableLogGivesOneReaderErrorAndTheFloodIsDrainedToTheExit) {
  std::ofstream(dir_.path() / "logs") << "a file where the folder belongs";
  auto child = run({{{"line", "before"}}, {{"flood", 10 * 1024 * 1024}}, {{"end_block", {"RUNNER_EXITED", 0}}}, {{"exit", 0}}});
  const auto events = read(child, log_);
  // Not even "before" arrives as a line, so no lines are forwarded once the log fails.
  EXPECT_TRUE(of_kind(events, "line").empty());
  const auto errors = of_kind(events, "reader_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("OSError(", 0), 0u) << errors[0];
  EXPECT_EQ(exit_of(events).exit_code, 0);
}

}  // namespace
}  // namespace qiv_pc_control
