// The polling form of the browser validation on a fake clock, over a fake process
// facility and DevTools replies installed through the module's slots. The checks
// themselves are proven against real processes in tests/e2e/chrome_identity.
#include "qiv_pc_chrome_identity/browser_validation.hpp"

#include <gtest/gtest.h>

#include "fake_process_api.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "support/error_message.hpp"
#include "support/user_data_test.hpp"

namespace ci = qiv_pc_chrome_identity;
using namespace std::chrono_literals;

namespace qiv::test {
namespace {

class WaitForBrowser : public UserDataTest {
 protected:
  void SetUp() override {
    UserDataTest::SetUp();
    fake_->block = argument_block({"chromium", "--remote-debugging-port=9333", "--user-data-dir=" + ci::PROFILE_DIR().string()});
  }
  void listen(int pid) { fake_->listeners = std::vector<platform::TcpListener>{{"127.0.0.1", 9333, {pid}}}; }
  std::string refusal(std::optional<long long> pid, double timeout) {
    return error_message<ci::ChromeIdentityError>([&] { ci::wait_for_dedicated_browser(pid, timeout, clock_); });
  }

  FakeClock clock_;
  int fetches_ = 0;
  std::shared_ptr<FakeProcessApi> fake_ = std::make_shared<FakeProcessApi>();
  FakeProcessApiScope scope_{fake_};
  ScopedHook<ci::FetchCdpJsonFn> fetch_{ci::fetch_cdp_json_slot(), [this](const std::string& path, double) -> Json {
                                          ++fetches_;
                                          if (path == "/json/version") return Json{{"Browser", "Chrome/156.0"}};
                                          return Json::array();
                                        }};
};

TEST_F(WaitForBrowser, ZeroTimeoutMakesNoAttempt) {
  listen(77);
  const auto start = clock_.monotonic();
  EXPECT_EQ(refusal(std::nullopt, 0), "V3 Chrome 启动超时。");
  EXPECT_EQ(refusal(std::nullopt, -1), "V3 Chrome 启动超时。");
  EXPECT_EQ(fetches_, 0);
  EXPECT_EQ(fake_->opened, 0);
  EXPECT_EQ(clock_.monotonic(), start);
}

TEST_F(WaitForBrowser, ABrowserValidLaterIsReturnedAtTheNextPoll) {
  // Nothing listens until 2 s have passed on the clock.
  const auto ready_at = clock_.monotonic() + 2s;
  fake_->listeners = std::nullopt;
  auto hook = ScopedHook<ci::ProcessApiPtr()>(ci::native_process_api_slot(), [&]() -> ci::ProcessApiPtr {
    if (clock_.monotonic() >= ready_at) listen(77);
    else fake_->listeners = std::vector<platform::TcpListener>{};
    return fake_;
  });
  const auto start = clock_.monotonic();
  const Json identity = ci::wait_for_dedicated_browser(std::nullopt, 15, clock_);
  EXPECT_EQ(identity["pid"], 77);
  EXPECT_EQ(clock_.monotonic() - start, 2s);  // eight pauses of 0.25 s, none after the success
}

TEST_F(WaitForBrowser, TheLastFailureIsRaisedAfterTheDeadline) {
  listen(77);
  EXPECT_EQ(refusal(5, 1.0), "V3 启动的 Chrome PID 5 与 9333 监听 PID 77 不一致。");
  EXPECT_EQ(fetches_, 0);  // the mismatch comes before the endpoints
  // A DevTools read that keeps failing names its kind.
  ScopedHook<ci::FetchCdpJsonFn> refused(ci::fetch_cdp_json_slot(), [](const std::string& path, double) -> Json {
    throw ci::CdpHttpError("ConnectionRefusedError", path);
  });
  EXPECT_EQ(refusal(77, 0.6), "PID 77 已监听 9333，但 CDP 身份读取失败：ConnectionRefusedError。");
}

}  // namespace
}  // namespace qiv::test
