// Listener and process identity against a fake process facility, and the two text
// routines the checks use.
#include "qiv_pc_chrome_identity/process_identity.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fake_process_api.hpp"
#include "support/error_message.hpp"
#include "support/temp_dir.hpp"

namespace ci = qiv_pc_chrome_identity;
namespace fs = std::filesystem;

namespace qiv::test {
namespace {

using platform::TcpListener;

// Checks how the module finds the process listening on the DevTools port and reads its native
// identity. It uses FakeProcessApi, installed through FakeProcessApiScope for the length of each
// case, plus one read of the test process itself. identity_error runs a call and returns the
// message of the ChromeIdentityError it throws. Further tests cover _command_arg, which reads an
// option's value from an argument list, and _normalized_path, which turns a path into its
// canonical form for exact comparison.
std::string identity_error(const std::function<void()>& f) { return error_message<ci::ChromeIdentityError>(f); }

// Each case holds the listener rows the fake reports (nullopt for an unreadable table), the
// expected pid, and the expected error message.
struct ListenerCase {
  const char* name;
  std::optional<std::vector<TcpListener>> rows;
  std::optional<int> pid;
  const char* error;  // nullptr: no error
};

TEST(ListenerPidTest, TableOfListeners) {
  const char* loopback = "CDP 9333 未绑定专用 IPv4 loopback 地址，拒绝连接。";
  const char* listing = "无法读取 /proc 中的 TCP 监听列表。";
  // Only rows for port 9333 count. A listener on any address, or on IPv6 other than IPv4-mapped
  // loopback, is refused. Several owning processes are refused with their pids sorted, so 5816 and
  // 1204 appear as [1204, 5816]. The same pid on two rows counts as one listener, and a row
  // without an owner is treated like an unreadable table.
  const ListenerCase cases[] = {
      {"nothing listens", std::vector<TcpListener>{}, std::nullopt, nullptr},
      {"loopback", std::vector<TcpListener>{{"127.0.0.1", 9333, {42}}}, 42, nullptr},
      {"mapped loopback", std::vector<TcpListener>{{"::ffff:127.0.0.1", 9333, {42}}}, 42, nullptr},
      {"other port ignored", std::vector<TcpListener>{{"0.0.0.0", 19333, {7}}}, std::nullopt, nullptr},
      {"any address", std::vector<TcpListener>{{"127.0.0.1", 9333, {42}}, {"0.0.0.0", 9333, {43}}}, std::nullopt,
       loopback},
      {"IPv6 any", std::vector<TcpListener>{{"::", 9333, {43}}}, std::nullopt, loopback},
      {"IPv6 loopback", std::vector<TcpListener>{{"::1", 9333, {43}}}, std::nullopt, loopback},
      {"two processes", std::vector<TcpListener>{{"127.0.0.1", 9333, {5816}}, {"127.0.0.1", 9333, {1204}}},
       std::nullopt, "CDP 9333 出现多个监听进程：[1204, 5816]。"},
      {"one process twice", std::vector<TcpListener>{{"127.0.0.1", 9333, {42}}, {"::ffff:127.0.0.1", 9333, {42}}}, 42,
       nullptr},
      {"owner unknown", std::vector<TcpListener>{{"127.0.0.1", 9333, {}}}, std::nullopt, listing},
      {"table unreadable", std::nullopt, std::nullopt, listing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeProcessApi>();
    fake->listeners = c.rows;
    // Each case gets its own fake and scope, so counters and the installed provider do not carry
    // between cases.
    FakeProcessApiScope scope(fake);
    if (c.error) {
      EXPECT_EQ(identity_error([] { ci::listener_pid(9333); }), c.error);
    } else {
      EXPECT_EQ(ci::listener_pid(9333), c.pid);
    }
  }
}

TEST(ListenerProcessTest, NothingListeningReadsNoProcess) {
  auto fake = std::make_shared<FakeProcessApi>();
  FakeProcessApiScope scope(fake);
  // With no listener, the lookup returns nullopt without opening any process handle.
  EXPECT_EQ(ci::listener_process(9333), std::nullopt);
  EXPECT_EQ(fake->opened, 0);
}

class NativeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The argument block holds three NUL-ended arguments, the last one containing a space.
    fake_->block = argument_block({"/usr/lib/chromium/chromium", "--remote-debugging-port=9333", "a b"});
  }
  std::shared_ptr<FakeProcessApi> fake_ = std::make_shared<FakeProcessApi>();
  FakeProcessApiScope scope_{fake_};
};

TEST_F(NativeReaderTest, RecordOfALiveProcess) {
  // name is the last component of the image path. command_line joins argv with single spaces and
  // no quoting, so "a b" stays unquoted.
  Json r = ci::_native_process_info(77);
  EXPECT_EQ(json::dump(r, -1),
            R"({"pid":77,"parent_pid":1,"name":"chromium","executable":"/usr/lib/chromium/chromium",)"
            R"("command_line":"/usr/lib/chromium/chromium --remote-debugging-port=9333 a b",)"
            R"("argv":["/usr/lib/chromium/chromium","--remote-debugging-port=9333","a b"],)"
            R"("identity_source":"LINUX_PROCFS","creation_time":123456})");
  EXPECT_EQ(fake_->opened, 1);
  EXPECT_EQ(fake_->closed, 1);
  // One liveness check comes before the reads and one after them, as the two exit messages in the
  // failure cases show.
  EXPECT_EQ(fake_->alive_checks, 2);
}

TEST_F(NativeReaderTest, UnknownParentIsZero) {
  fake_->parent = std::nullopt;
  // A parent pid that cannot be read is reported as 0, not as an error.
  EXPECT_EQ(ci::_native_process_info(77)["parent_pid"], 0);
}

TEST_F(NativeReaderTest, GivenHandleServesEveryReadAndStaysOpen) {
  platform::ProcessHandle h{77, 555};
  // With a caller's handle and fake, nothing is opened or closed, and every read uses handle 555.
  ci::_native_process_info(77, &h, fake_);
  EXPECT_EQ(fake_->opened, 0);
  EXPECT_EQ(fake_->closed, 0);
  for (long long used : fake_->handles_used) EXPECT_EQ(used, 555);
}

TEST_F(NativeReaderTest, FailuresCloseTheOwnHandle) {
  struct Case {
    const char* name;
    std::function<void(FakeProcessApi&)> arrange;
    std::string message;
  };
  // A block of kMaxCommandLineBytes bytes ending in NUL is accepted. One byte more is refused as
  // an invalid length, as is an empty block. A block without NUL endings, or with bytes that are
  // not UTF-8, is refused as invalid data.
  const std::string big(ci::kMaxCommandLineBytes + 1, 'x');
  const Case cases[] = {
      {"exited before the reads", [](FakeProcessApi& f) { f.alive_answers = {false}; }, "原生身份验证时进程已退出。"},
      {"exited between the checks", [](FakeProcessApi& f) { f.alive_answers = {true, false}; },
       "原生身份验证完成前进程已退出。"},
      {"image unreadable", [](FakeProcessApi& f) { f.image = std::nullopt; }, "无法读取原生进程可执行文件路径。"},
      {"arguments unreadable", [](FakeProcessApi& f) { f.block = std::nullopt; }, "无法读取原生进程命令行。"},
      {"no arguments", [](FakeProcessApi& f) { f.block = ""; }, "原生进程命令行长度无效。"},
      {"arguments over the bound", [&](FakeProcessApi& f) { f.block = big; }, "原生进程命令行长度无效。"},
      {"arguments at the bound",
       [&](FakeProcessApi& f) { f.block = std::string(ci::kMaxCommandLineBytes - 1, 'x') + '\0'; }, ""},
      {"rewritten argument area", [](FakeProcessApi& f) { f.block = "chromium --type=renderer"; },
       "原生进程命令行数据无效。"},
      {"not UTF-8", [](FakeProcessApi& f) { f.block = argument_block({"chromium", "\xff\xfe"}); },
       "原生进程命令行数据无效。"},
      {"no start time", [](FakeProcessApi& f) { f.started = std::nullopt; }, "无法读取原生进程创建时间。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *fake_ = FakeProcessApi();
    // Each case first resets the shared fake to default answers, keeping the installed provider,
    // and gives it a one-argument block, so only the case's arrangement can make the read fail.
    fake_->block = argument_block({"chromium"});
    c.arrange(*fake_);
    if (c.message.empty()) {
      EXPECT_NO_THROW(ci::_native_process_info(77));
    } else {
      EXPECT_EQ(identity_error([] { ci::_native_process_info(77); }), c.message);
    }
    // Whatever the failure, every handle the reader opened itself is closed.
    EXPECT_EQ(fake_->closed, fake_->opened);
  }
}

TEST_F(NativeReaderTest, ProcessThatCannotBeOpened) {
  fake_->can_open = false;
  // When the handle cannot be opened, process_info fails with a message naming the pid.
  EXPECT_EQ(identity_error([] { ci::process_info(4242); }), "无法打开 PID 4242 进行原生身份验证。");
}

// Reads the running test through the real facility: the executable must equal the canonical
// /proc/self/exe path.
TEST(NativeReaderRealTest, ReadsThisProcess) {
  Json r = ci::process_info(static_cast<int>(::getpid()));
  EXPECT_EQ(r["executable"], fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(r["parent_pid"], static_cast<int>(::getppid()));
  EXPECT_GT(r["creation_time"].get<uint64_t>(), 0u);
  EXPECT_FALSE(r["argv"].empty());
}

TEST(CommandArgTest, ReadsOptionsAsTheBrowserDoes) {
  struct Case {
    std::vector<std::string> argv;
    const char* value;
  };
  // Only exact-case "--name=value" or "-name=value" arguments count, and only after the program
  // name and before a lone "--". The last occurrence decides, so a later bare name gives "". The
  // value keeps spaces and equals signs.
  const Case cases[] = {
      {{"chromium", "--remote-debugging-port=9333"}, "9333"},
      {{"chromium", "-remote-debugging-port=9333"}, "9333"},
      {{"chromium", "--remote-debugging-port", "9333"}, ""},          // a value after a blank is no value
      {{"chromium", "--Remote-Debugging-Port=9333"}, ""},             // names match exactly
      {{"chromium", "--remote-debugging-port=9222", "--remote-debugging-port=9333"}, "9333"},  // last wins
      {{"chromium", "--remote-debugging-port=9333", "--", "--remote-debugging-port=9222"}, "9333"},
      {{"chromium", "--", "--remote-debugging-port=9333"}, ""},
      {{"chromium", "x--remote-debugging-port=9333"}, ""},
      {{"--remote-debugging-port=9333"}, ""},                         // the program itself
      {{"chromium", "--remote-debugging-port="}, ""},
      {{"chromium", "--remote-debugging-port=9333", "--remote-debugging-port"}, ""},
      {{"chromium", "--remote-debugging-portx=1", "--remote-debugging-port=9333"}, "9333"},
      {{"chromium", "--user-data-dir=/a b/c=d"}, "/a b/c=d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump(Json(c.argv), -1));
    // Cases whose last argument mentions user-data-dir ask for that option; all others ask for the
    // debugging port.
    std::string option = c.argv.back().find("user-data-dir") != std::string::npos ? "--user-data-dir"
                                                                                    : "--remote-debugging-port";
    EXPECT_EQ(ci::_command_arg(c.argv, option), c.value);
  }
}

TEST(NormalizedPathTest, ComparesCanonicalPathsExactly) {
  TempDir dir;
  fs::create_directories(dir / "Profile Dir");
  fs::create_symlink(dir / "Profile Dir", dir / "link");
  const std::string real = ci::_normalized_path((dir / "Profile Dir").string());
  // Dot segments, a trailing separator, doubled separators and symbolic links all resolve to the
  // same canonical string.
  EXPECT_EQ(ci::_normalized_path((dir / "x" / ".." / "Profile Dir" / "").string()), real);
  EXPECT_EQ(ci::_normalized_path(dir.path().string() + "//Profile Dir/."), real);
  EXPECT_EQ(ci::_normalized_path((dir / "link").string()), real);
  EXPECT_NE(ci::_normalized_path((dir / "profile dir").string()), real);  // no case folding here
  // A path that does not exist is still made absolute: "missing" and ".." cancel out and "new" is
  // appended to the canonical temp folder.
  EXPECT_EQ(ci::_normalized_path((dir / "missing" / ".." / "new").string()),
            (fs::canonical(dir.path()) / "new").string());
  // An empty path gives the current working folder.
  EXPECT_EQ(ci::_normalized_path(""), fs::current_path().string());
}

}  // namespace
}  // namespace qiv::test
