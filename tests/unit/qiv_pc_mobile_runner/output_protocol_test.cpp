/*
 * Tests TimestampedRuntimeStream, a stream buffer that passes text to a sink and puts "[stamp] "
 * before each line that is not blank. The stream remembers whether it is at the start of a line
 * across writes, so a line split over several writes gets one stamp, taken when its first
 * character arrives. Lines that already begin with a bracketed stamp, or with an unbracketed ISO
 * stamp with a "T", are left alone. install_runtime_log_timestamps puts such streams under
 * std::cout and std::cerr, and _runtime_log_line applies the same rule to a single line.
 */
#include "qiv_pc_mobile_runner/output_protocol.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/exit_protocol.hpp"
#include "util/regex.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// The clock used by most tests, so the expected output is fixed.
constexpr const char* kStamp = "2026-12-17 10:30:00";

struct WriteCase {
  const char* name;
  std::vector<std::string> writes;
  std::string expected;
};

TEST(RuntimeStream, StampsEachLineAtItsStartOnly) {
  // "\r" alone ends a line, and "\r\n" counts as one ending even when split across writes. Lines
  // of only spaces get no stamp. A bracketed stamp is kept in either form, but an unbracketed date
  // with a space is stamped. Bracketed markers that are not dates are stamped too.
  const std::vector<WriteCase> cases = {
      {"two pieces, one stamp", {"abc", "def\n"}, "[2026-12-17 10:30:00] abcdef\n"},
      {"stop line after an empty line", {"\nVO DOVI已停止。", "\n"}, "\n[2026-12-17 10:30:00] VO DOVI已停止。\n"},
      {"three endings kept", {"one\r\ntwo\rthree\n"},
       "[2026-12-17 10:30:00] one\r\n[2026-12-17 10:30:00] two\r[2026-12-17 10:30:00] three\n"},
      {"blank line unstamped", {"   \n"}, "   \n"},
      {"bracketed stamp with blank", {"[2026-01-02 03:04:05] x\n"}, "[2026-01-02 03:04:05] x\n"},
      {"bracketed stamp with T, fraction and zone", {"[2026-01-02T03:04:05.123+08:00] x\n"},
       "[2026-01-02T03:04:05.123+08:00] x\n"},
      {"unbracketed ISO stamp", {"2026-01-02T03:04:05Z x\n"}, "2026-01-02T03:04:05Z x\n"},
      {"unbracketed date with blank is stamped", {"2026-01-02 03:04:05 x\n"},
       "[2026-12-17 10:30:00] 2026-01-02 03:04:05 x\n"},
      {"marker lines are stamped", {"[Runner结束]\n[PC状态] y\n"},
       "[2026-12-17 10:30:00] [Runner结束]\n[2026-12-17 10:30:00] [PC状态] y\n"},
      {"CR then LF in the next write", {"a\r", "\n", "b\n"}, "[2026-12-17 10:30:00] a\r\n[2026-12-17 10:30:00] b\n"},
  };
  for (const auto& c : cases) {
    std::stringbuf sink;
    r::TimestampedRuntimeStream stream(&sink, [] { return std::string(kStamp); });
    for (const auto& w : c.writes) stream.write(w);
    EXPECT_EQ(sink.str(), c.expected) << c.name;
  }
}

TEST(RuntimeStream, WriteReturnsTheLengthOfItsText) {
  std::stringbuf sink;
  r::TimestampedRuntimeStream stream(&sink, [] { return std::string(kStamp); });
  // An empty write returns 0, sends nothing and leaves the stream at a line start. "abc\n" returns
  // its own length, 4, even though the sink also receives the stamp.
  EXPECT_EQ(stream.write(""), 0);
  EXPECT_EQ(sink.str(), "");
  EXPECT_TRUE(stream.at_line_start());
  EXPECT_EQ(stream.write("abc\n"), 4);
  EXPECT_GT(sink.str().size(), 4u);
}

TEST(RuntimeStream, StampIsTakenWhenTheLineBegins) {
  std::stringbuf sink;
  int calls = 0;
  // The clock is asked once per line start. "a" takes T1, "b\n" continues that line, and "c" takes
  // T2.
  r::TimestampedRuntimeStream stream(&sink, [&calls] { return "T" + std::to_string(++calls); });
  stream.write("a");
  stream.write("b\n");
  stream.write("c\n");
  EXPECT_EQ(sink.str(), "[T1] ab\n[T2] c\n");
}

TEST(RuntimeStream, DefaultStampIsLocalSecondsAndSinkIsReplaceable) {
  std::stringbuf first, second;
  // With no clock given, the stamp is local time to the second, as the pattern below checks.
  r::TimestampedRuntimeStream stream(&first);
  std::ostream out(&stream);
  out << "hello" << '\n';
  EXPECT_TRUE(Regex(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] hello\n$)").match(first.str())) << first.str();
  // set_sink returns the previous sink, and later output goes to the new one.
  EXPECT_EQ(stream.set_sink(&second), &first);
  out << "again" << std::endl;
  EXPECT_NE(second.str().find("] again\n"), std::string::npos);
}

TEST(RuntimeStream, InstallingTwiceWrapsOnce) {
  std::streambuf* const original_out = std::cout.rdbuf();
  std::streambuf* const original_err = std::cerr.rdbuf();
  // Each std stream gets its own stream, whose sink is that stream's original buffer.
  r::install_runtime_log_timestamps();
  auto* out = r::runtime_stream(std::cout);
  auto* err = r::runtime_stream(std::cerr);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(out, err);
  EXPECT_EQ(out->sink(), original_out);
  // A second install finds the existing streams and does not wrap them again, so the sink is still
  // the original buffer.
  r::install_runtime_log_timestamps();
  EXPECT_EQ(r::runtime_stream(std::cout), out);
  EXPECT_EQ(out->sink(), original_out);

  std::stringbuf sink;
  out->set_sink(&sink);
  out->set_clock([] { return std::string(kStamp); });
  // The end block is three lines, and each is stamped.
  r::print_runner_end_block("RUNNER_EXITED", 0);
  out->set_sink(original_out);
  // Puts the original buffers back in std::cout and std::cerr, so later tests print without
  // stamps.
  std::cout.rdbuf(original_out);
  std::cerr.rdbuf(original_err);
  EXPECT_EQ(sink.str(),
            "[2026-12-17 10:30:00] [Runner结束]\n[2026-12-17 10:30:00] reason=RUNNER_EXITED\n"
            "[2026-12-17 10:30:00] exit_code=0\n");
}

TEST(RuntimeLogLine, KeepsBlankAndStampedLines) {
  EXPECT_EQ(r::_runtime_log_line("x", std::string("S")), "[S] x");
  EXPECT_EQ(r::_runtime_log_line("", std::string("S")), "");
  EXPECT_EQ(r::_runtime_log_line(" \t", std::string("S")), " \t");
  EXPECT_EQ(r::_runtime_log_line("[2026-01-02 03:04:05]", std::string("S")), "[2026-01-02 03:04:05]");
  // A stamp without seconds is not recognised, so the line gets a new one.
  EXPECT_EQ(r::_runtime_log_line("[2026-01-02 03:04] x", std::string("S")), "[S] [2026-01-02 03:04] x");
  // An empty stamp argument makes the line take the current local time.
  EXPECT_TRUE(Regex(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] y$)").match(r::_runtime_log_line("y", std::string())));
}

}  // namespace
}  // namespace qiv::test
