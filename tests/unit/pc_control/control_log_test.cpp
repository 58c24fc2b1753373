// The control log: block form, CR LF, the redaction rule, the value cap, and the
// runtime time stamp added to and removed from lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qiv_pc_control/control_log.hpp"
#include "support/packaged_layout.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace qiv_pc_control {
namespace {

using qiv::Json;
namespace fs = std::filesystem;

TEST(ControlLogValue, RedactsByFieldName) {
  for (const char* name : {"password", "Session_Key", "chrome_session_state", "api_token", "Cookie", "uid",
                           "user_pwd", "passwd", "auth_header", "Authorization", "bearer", "client_secret",
                           "account_key"}) {
    EXPECT_EQ(_safe_control_log_value(name, ""), "[REDACTED]") << name;
    EXPECT_EQ(_safe_control_log_value(name, Json(42)), "[REDACTED]") << name;
  }
}

TEST(ControlLogValue, RedactsSecretsInsideValues) {
  struct Case {
    Json value;
    std::string logged;
  };
  const Case cases[] = {
      {"https://h/p?token=abc123&x=1", "https://h/p?token=[REDACTED]&x=1"},
      {"Cookie=sid-9 and more", "Cookie=[REDACTED] and more"},
      {"COOKIE=x", "COOKIE=[REDACTED]"},
      {"mytoken=abc", "mytoken=[REDACTED]"},
      {"session_id=42", "session_id=[REDACTED]"},
      {"a=1&api_key=k&b=2", "a=1&api_key=[REDACTED]&b=2"},
      {"Authorization: Bearer eyJ.abc.def rest", "Authorization: Bearer [REDACTED] rest"},
      {"Authorization=Bearer eyJ", "Authorization=[REDACTED] [REDACTED]"},
      {"url=https://h/p?x=1", "url=https://h/p?x=1"},
      {"token = spaced", "token = spaced"},
  };
  for (const Case& c : cases) EXPECT_EQ(_safe_control_log_value("url", c.value), c.logged) << c.value.dump();
}

TEST(ControlLogValue, TextFormLinesAndLength) {
  EXPECT_EQ(_safe_control_log_value("v", nullptr), "");
  EXPECT_EQ(_safe_control_log_value("v", true), "True");
  EXPECT_EQ(_safe_control_log_value("v", false), "False");
  EXPECT_EQ(_safe_control_log_value("v", 12345), "12345");
  EXPECT_EQ(_safe_control_log_value("v", 1.5), "1.5");
  EXPECT_EQ(_safe_control_log_value("v", "a\r\nb"), "a  b");
  EXPECT_EQ(_safe_control_log_value("v", "a\nb\rc\x1b"), "a b c ");
  EXPECT_EQ(_safe_control_log_value("v", std::string(1500, 'x')), std::string(1200, 'x'));
  // The cap counts characters, not bytes.
  std::string chinese;
  for (int i = 0; i < 1300; ++i) chinese += "中";
  std::string kept;
  for (int i = 0; i < 1200; ++i) kept += "中";
  EXPECT_EQ(_safe_control_log_value("v", chinese), kept);
  // A secret at the cut is still redacted.
  EXPECT_EQ(_safe_control_log_value("v", std::string(1190, 'x') + " token=abcdefghijkl"),
            std::string(1190, 'x') + " token=[RE");
}

class ControlLogFile : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = qiv::set_default_clock(clock_); }
  void TearDown() override { qiv::set_default_clock(previous_); }
  std::shared_ptr<qiv::FakeClock> clock_ = std::make_shared<qiv::FakeClock>();
  std::shared_ptr<qiv::Clock> previous_;
  qiv::test::PackagedLayout layout_;
};

TEST_F(ControlLogFile, AppendsBlocksWithCrLfAndRecreatesTheFolder) {
  const std::string stamp = local_time_text();
  const std::string first = write_control_log("  Control启动  ", {{"compiled", "true"},
                                                                  {"password", "hunter2"},
                                                                  {"note", "a\r\nb"},
                                                                  {"missing", nullptr}});
  EXPECT_EQ(first, "[" + stamp + "] [Control启动]\r\ncompiled=true\r\npassword=[REDACTED]\r\nnote=a  b\r\nmissing=\r\n");
  const std::string header_only = write_control_log("Chrome清理");
  EXPECT_EQ(header_only, "[" + stamp + "] [Chrome清理]\r\n");
  EXPECT_EQ(qiv::test::read_all(CONTROL_LOG_PATH()), first + header_only);

  fs::remove_all(CONTROL_LOG_PATH().parent_path());
  write_control_log("Chrome清理");
  EXPECT_EQ(qiv::test::read_all(CONTROL_LOG_PATH()), header_only);
}

TEST_F(ControlLogFile, UnwritableFolderFailsWithTheFileSystemError) {
  fs::create_directories(CONTROL_LOG_PATH().parent_path().parent_path());
  fs::remove_all(CONTROL_LOG_PATH().parent_path());
  qiv::test::write_all(CONTROL_LOG_PATH().parent_path(), "a file where the folder belongs");
  EXPECT_THROW(write_control_log("X"), fs::filesystem_error);
  // The lock was released: the next write works once the folder can be made.
  fs::remove(CONTROL_LOG_PATH().parent_path());
  EXPECT_NO_THROW(write_control_log("X"));
}

TEST_F(ControlLogFile, TimestampsOnlyLinesWithoutAStamp) {
  const std::string s = "[" + local_time_text() + "] ";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"[2025-01-31 09:05:07] kept", "[2025-01-31 09:05:07] kept"},
      {"[2025-01-31T09:05:07.123+08:00] kept", "[2025-01-31T09:05:07.123+08:00] kept"},
      {"2025-01-31T09:05:07 kept", "2025-01-31T09:05:07 kept"},
      {" [2025-01-31 09:05:07] x", s + " [2025-01-31 09:05:07] x"},
      {"2025/01/31 09:05:07 x", s + "2025/01/31 09:05:07 x"},
      {"a\r\n\r\nb\n", s + "a\r\n\r\n" + s + "b\n"},
      {"a\rb", s + "a\r" + s + "b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(_timestamp_runtime_text(c.in), c.out) << c.in;
}

TEST(ControlLogStamp, StripsOneStrictStamp) {
  EXPECT_EQ(_strip_runtime_timestamp("  [2025-01-31 09:05:07]   [Runner结束]  "), "[Runner结束]");
  EXPECT_EQ(_strip_runtime_timestamp("[2025-01-31T09:05:07] x"), "[2025-01-31T09:05:07] x");
  EXPECT_EQ(_strip_runtime_timestamp("[2025-01-31 09:05:07][2025-01-31 09:05:08] x"), "[2025-01-31 09:05:08] x");
  EXPECT_EQ(_strip_runtime_timestamp("   "), "");
}

}  // namespace
}  // namespace qiv_pc_control
