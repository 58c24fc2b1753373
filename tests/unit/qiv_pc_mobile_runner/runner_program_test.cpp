// The built QIV_PC_RUNNER as the control program starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_program.hpp"
#include "support/packaged_layout.hpp"
#include "support/temp_dir.hpp"
#include "util/regex.hpp"

namespace qiv::test {
namespace {

// The runner is started from the build tree's out/runner directory.
const std::filesystem::path kRunner = std::filesystem::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

// Lines of the output; each must carry the stamp, which is removed.
std::vector<std::string> stamped_lines(const std::string& out) {
  // Every line must start with a bracketed date and time; an unstamped line fails the test but is
  // still returned whole so later checks can show it.
  static const Regex stamp(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    auto m = stamp.match(line);
    EXPECT_TRUE(m.has_value()) << "unstamped: " << line;
    lines.push_back(m ? line.substr(static_cast<std::size_t>(m->end())) : line);
  }
  return lines;
}

// Returns the last n lines, or every line when there are fewer than n.
std::vector<std::string> tail(const std::vector<std::string>& lines, std::size_t n) {
  return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
}

// The padded value " 1 " still switches on the self-test; the program prints only the end block
// with RUNNER_EXITED and code 0, never the banner.
TEST(RunnerProgram, SelfTestSwitchEndsWithTheEndBlock) {
  PackagedLayout layout;
  ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", " 1 "}});
  ASSERT_EQ(runner.wait(std::chrono::seconds(60)), 0) << runner.out() << runner.err();
  const auto lines = stamped_lines(runner.out());
  EXPECT_EQ(tail(lines, 3), (std::vector<std::string>{"[Runner结束]", "reason=RUNNER_EXITED", "exit_code=0"}));
  EXPECT_EQ(runner.out().find("QIV PC手机模式"), std::string::npos);
}

// The test CA is installed and the self-test variable is removed, so the normal start runs, finds
// no saved session and refuses. The process still exits with 0 and reports API_AUTH_BLOCK in its
// end block.
TEST(RunnerProgram, NoSavedSessionIsRefusedBeforeChromeStarts) {
  PackagedLayout layout(std::string(QIV_TEST_CERTS_DIR) + "/ca.crt");
  ChildProgram runner(kRunner, {{"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt}});
  ASSERT_EQ(runner.wait(std::chrono::seconds(60)), 0) << runner.out() << runner.err();
  const auto lines = stamped_lines(runner.out());
  EXPECT_EQ(tail(lines, 4), (std::vector<std::string>{"[QIV API禁止] AUTH_REQUIRED：请先登录 QIV。；Chrome与AUTO均未启动。",
                                                      "[Runner结束]", "reason=API_AUTH_BLOCK", "exit_code=0"}));
}

}  // namespace
}  // namespace qiv::test
