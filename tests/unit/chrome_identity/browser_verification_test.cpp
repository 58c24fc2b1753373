// Browser verification, ownership proof and verified termination against records and
// a fake process facility.
#include "qiv_pc_chrome_identity/browser_verification.hpp"

#include <gtest/gtest.h>

#include "fake_process_api.hpp"
#include "support/user_data_test.hpp"
#include "support/error_message.hpp"

namespace ci = qiv_pc_chrome_identity;

namespace qiv::test {
namespace {

std::string identity_error(const std::function<void()>& f) { return error_message<ci::ChromeIdentityError>(f); }

class VerifyTest : public UserDataTest {
 protected:
  std::string profile() const { return ci::PROFILE_DIR().string(); }
  Json record(std::vector<std::string> argv, std::string name = "chromium",
              std::string executable = "/usr/lib/chromium/chromium") const {
    return Json{{"pid", 77}, {"parent_pid", 1}, {"name", name}, {"executable", executable},
                {"command_line", ""}, {"argv", argv}, {"creation_time", 5}};
  }
  std::vector<std::string> good_argv() const {
    return {"/usr/lib/chromium/chromium", "--remote-debugging-port=9333", "--user-data-dir=" + profile()};
  }
};

TEST_F(VerifyTest, TableOfDemands) {
  const std::string not_browser = "CDP 9333 被非 Google Chrome 进程占用：PID 77，";
  const std::string port = "PID 77 的 Chrome 命令行不属于 V3：缺少专用端口 9333。";
  const std::string other_profile = "PID 77 的 Chrome 使用了其他用户资料目录，拒绝连接。";
  const std::string upper_profile = user_data_.string() + "/CHROME_MOBILE_PROFILE";
  struct Case {
    const char* name;
    Json process;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {"the dedicated browser", record(good_argv()), ""},
      {"profile written with a trailing slash and a dot segment",
       record({"chromium", "--remote-debugging-port=9333", "-user-data-dir=" + profile() + "/./"}), ""},
      {"not a record", Json(), "CDP 9333 监听进程资料不存在。"},
      {"a list", Json::array(), "CDP 9333 监听进程资料不存在。"},
      {"another image name", record(good_argv(), "python3.11", "/usr/bin/python3.11"), not_browser + "python3.11。"},
      {"name right, image file wrong", record(good_argv(), "chromium", "/usr/bin/chrome"), not_browser + "chromium。"},
      {"name in other case", record(good_argv(), "Chromium", "/usr/lib/chromium/Chromium"), not_browser + "Chromium。"},
      {"no name", record(good_argv(), "", ""), not_browser + "未知进程。"},
      {"port 9222", record({"chromium", "--remote-debugging-port=9222", "--user-data-dir=" + profile()}), port},
      {"port 09333", record({"chromium", "--remote-debugging-port=09333", "--user-data-dir=" + profile()}), port},
      {"port after a blank", record({"chromium", "--remote-debugging-port", "9333", "--user-data-dir=" + profile()}),
       port},
      {"no argument list", record({}), port},
      {"no profile", record({"chromium", "--remote-debugging-port=9333"}), other_profile},
      {"other profile", record({"chromium", "--remote-debugging-port=9333", "--user-data-dir=/tmp/other"}),
       other_profile},
      {"profile in other case", record({"chromium", "--remote-debugging-port=9333", "--user-data-dir=" + upper_profile}),
       other_profile},
      {"a later profile option wins",
       record({"chromium", "--remote-debugging-port=9333", "--user-data-dir=" + profile(), "-user-data-dir=/tmp/b"}),
       other_profile},
      {"profile after a blank", record({"chromium", "--remote-debugging-port=9333", "--user-data-dir", profile()}),
       other_profile},
      {"options after a bare --",
       record({"chromium", "--", "--remote-debugging-port=9333", "--user-data-dir=" + profile()}), port},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(ci::verify_v3_process(c.process));
    } else {
      EXPECT_EQ(identity_error([&] { ci::verify_v3_process(c.process); }), c.error);
    }
  }
}

TEST_F(VerifyTest, ExpectedExecutableIsComparedInItsNormalForm) {
  const Json process = record(good_argv());
  EXPECT_TRUE(ci::verify_v3_process(process, "/usr/lib/chromium/../chromium/chromium"));
  EXPECT_EQ(identity_error([&] { ci::verify_v3_process(process, "/usr/bin/chromium"); }),
            "PID 77 的 Chrome 路径与本轮启动路径不一致。");
  EXPECT_EQ(identity_error([&] { ci::verify_v3_process(process, "/usr/lib/chromium/CHROMIUM"); }),
            "PID 77 的 Chrome 路径与本轮启动路径不一致。");
}

class OwnershipTest : public VerifyTest {
 protected:
  void SetUp() override {
    VerifyTest::SetUp();
    fake_->block = argument_block(good_argv());
    fake_->started = 4242;
  }
  std::shared_ptr<FakeProcessApi> fake_ = std::make_shared<FakeProcessApi>();
  FakeProcessApiScope scope_{fake_};
};

TEST_F(OwnershipTest, CaptureReturnsTheStartTime) {
  EXPECT_EQ(ci::capture_browser_ownership(77, "/usr/lib/chromium/chromium"), 4242u);
  fake_->started = 0;
  EXPECT_EQ(identity_error([] { ci::capture_browser_ownership(77, std::nullopt); }), "Chrome本轮进程创建时间证明缺失。");
  fake_->block = argument_block({"chromium", "--remote-debugging-port=9333"});
  EXPECT_EQ(identity_error([] { ci::capture_browser_ownership(77, std::nullopt); }),
            "PID 77 的 Chrome 使用了其他用户资料目录，拒绝连接。");
  EXPECT_EQ(fake_->opened, fake_->closed);
}

TEST_F(OwnershipTest, TerminationNeedsTheSameStartTime) {
  const std::string reuse = "Chrome PID已复用或本轮创建时间证明缺失，拒绝清理。";
  for (std::optional<uint64_t> proof : {std::optional<uint64_t>(), std::optional<uint64_t>(0),
                                        std::optional<uint64_t>(4243), std::optional<uint64_t>(4241)}) {
    EXPECT_EQ(identity_error([&] { ci::terminate_verified_browser(77, std::nullopt, proof); }), reuse);
  }
  EXPECT_EQ(fake_->terminated, 0);
  EXPECT_EQ(fake_->opened, 4);
  EXPECT_EQ(fake_->closed, 4);

  ci::terminate_verified_browser(77, "/usr/lib/chromium/chromium", 4242);
  EXPECT_EQ(fake_->terminated, 1);
  EXPECT_EQ(fake_->closed, 5);
  for (long long used : fake_->handles_used) EXPECT_GE(used, 1000);  // only handles opened here
}

TEST_F(OwnershipTest, TerminationFailuresLeaveTheProcessAndCloseTheHandle) {
  struct Case {
    const char* name;
    std::function<void(FakeProcessApi&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"cannot open", [](FakeProcessApi& f) { f.can_open = false; }, "无法打开已接管Chrome的清理句柄。"},
      {"exited between the checks", [](FakeProcessApi& f) { f.alive_answers = {true, false}; },
       "原生身份验证完成前进程已退出。"},
      {"no longer the browser", [](FakeProcessApi& f) { f.image = "/usr/bin/python3"; },
       "CDP 9333 被非 Google Chrome 进程占用：PID 77，python3。"},
      {"kill refused", [](FakeProcessApi& f) { f.can_terminate = false; }, "已验证Chrome进程未能安全结束。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->opened = fake_->closed = fake_->terminated = fake_->alive_checks = 0;
    fake_->alive_answers.clear();
    fake_->can_open = fake_->can_terminate = true;
    fake_->image = "/usr/lib/chromium/chromium";
    c.arrange(*fake_);
    EXPECT_EQ(identity_error([] { ci::terminate_verified_browser(77, std::nullopt, 4242); }), c.message);
    EXPECT_EQ(fake_->terminated, 0);
    EXPECT_EQ(fake_->closed, fake_->opened);
  }
}

}  // namespace
}  // namespace qiv::test
