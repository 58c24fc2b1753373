// Exit texts and reasons, the reader's line splitting and its end-block recognition.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "qiv_pc_control/runner_supervision/exit_classification.hpp"
#include "qiv_pc_control/runner_supervision/output_reader.hpp"

namespace qiv_pc_control {
namespace {

// An exit status as it is; a death by signal N (the code -N) by the signal's number and name.
TEST(ExitCodeText, FollowsTheTable) {
  const std::vector<std::pair<std::optional<long long>, std::string>> cases = {
      {std::nullopt, "UNKNOWN"},
      {0, "0"},
      {1, "1"},
      {130, "130"},
      {255, "255"},
      {-9, "信号 9 (SIGKILL)"},
      {-15, "信号 15 (SIGTERM)"},
      {-2, "信号 2 (SIGINT)"},
      {-11, "信号 11 (SIGSEGV)"},
      {-SIGRTMAX, "信号 " + std::to_string(SIGRTMAX)},  // a real-time signal has no name
      {-1 - static_cast<long long>(SIGRTMAX), std::to_string(-1 - static_cast<long long>(SIGRTMAX))},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(exit_code_text(code), text);
}

TEST(ClassifyRunnerExit, StopRequestOutranksReportAndCode) {
  EXPECT_EQ(classify_runner_exit(-9, std::string("USER_STOP")), "USER_STOP");
  EXPECT_EQ(classify_runner_exit(std::nullopt, std::string("API_AUTH_BLOCK")), "API_AUTH_BLOCK");
  EXPECT_EQ(classify_runner_exit(std::nullopt), "UNKNOWN");
  EXPECT_EQ(classify_runner_exit(0), "RUNNER_EXITED");
  EXPECT_EQ(classify_runner_exit(0, std::string()), "RUNNER_EXITED");  // an empty reason counts as none
  EXPECT_EQ(classify_runner_exit(1), "UNEXPECTED_EXIT");
  EXPECT_EQ(classify_runner_exit(-2147483648LL), "UNEXPECTED_EXIT");
}

std::vector<std::string> split(const std::vector<std::string>& pieces) {
  RunnerLineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) {
    for (std::string& line : splitter.feed(piece)) lines.push_back(std::move(line));
  }
  if (auto last = splitter.finish()) lines.push_back(*last);
  return lines;
}

TEST(RunnerLineSplitter, EveryLineEndBecomesOneLineFeed) {
  EXPECT_EQ(split({"a\r\nb\nc\rd"}), (std::vector<std::string>{"a\n", "b\n", "c\n", "d"}));
  // A CR LF cut between two reads is still one line end; CR CR is two.
  EXPECT_EQ(split({"a\r", "\nb\r", "\r", "c\n"}), (std::vector<std::string>{"a\n", "b\n", "\n", "c\n"}));
  EXPECT_EQ(split({"\n\n"}), (std::vector<std::string>{"\n", "\n"}));
  EXPECT_EQ(split({""}), (std::vector<std::string>{}));
}

TEST(RunnerLineSplitter, BadUtf8BecomesReplacementCharacters) {
  // A character cut between two reads stays whole; a stray byte becomes U+FFFD.
  EXPECT_EQ(split({"\xe4\xb8", "\xad\xff\n"}), (std::vector<std::string>{"中\xEF\xBF\xBD\n"}));
  EXPECT_EQ(split({"ok\xc3"}), (std::vector<std::string>{"ok\xEF\xBF\xBD"}));
}

TEST(EndBlockTracker, ReasonCountsOnlyInsideTheBlock) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> reasons;
  };
  const std::vector<Case> cases = {
      {{"[2026-12-17 10:00:00] [Runner结束]\n", "[2026-12-17 10:00:00] reason=USER_STOP\n",
        "[2026-12-17 10:00:00] exit_code=130\n", "[2026-12-17 10:00:01] reason=LATE\n"},
       {"USER_STOP"}},
      {{"reason=OUTSIDE\n"}, {}},
      {{"[2026-12-17 10:00:00]   [Runner结束]   \n", "reason=\n"}, {""}},
      {{"[Runner结束] and more\n", "reason=NO\n"}, {}},
      {{"[Runner结束]\n", "[Runner结束]\n", "reason=a=b\n"}, {"a=b"}},
  };
  for (const Case& c : cases) {
    EndBlockTracker block;
    std::vector<std::string> got;
    for (const std::string& line : c.lines) {
      if (auto reason = block.feed(line)) got.push_back(*reason);
    }
    EXPECT_EQ(got, c.reasons) << c.lines.front();
  }
}

}  // namespace
}  // namespace qiv_pc_control
