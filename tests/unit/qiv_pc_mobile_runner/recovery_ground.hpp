#pragma once
// Target binding on recorded browsers: the dedicated-browser gate answers with a
// recorded identity (its pages as a test lays them out, its marker as the file holds
// it), the windows are fakes, browser-level sockets are fakes that count what they
// carry, and the clock is a fake on which every pause lets the scripted control
// program look at the exchange files.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_mobile_runner/browser_target_commands.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "support/app_window_standin.hpp"
#include "support/fake_window_api.hpp"
#include "support/user_data_test.hpp"
#include "util/settings.hpp"

namespace qiv::test {

namespace ci = qiv_pc_chrome_identity;

// A browser-level socket that answers every command with `result` (or an error reply).
class FakeBrowserSocket final : public platform::WebSocket {
 public:
  struct Log {
    std::vector<Json> commands;
    int opened = 0, closed = 0;
    std::vector<double> timeouts;  // connect, receive of each socket
  };
  FakeBrowserSocket(std::shared_ptr<Log> log, Json reply) : log_(std::move(log)), reply_(std::move(reply)) {}
  void send_text(const std::string& text) override {
    const Json command = Json::parse(text);
    log_->commands.push_back(command);
    Json answer = reply_;
    answer["id"] = command["id"];
    replies_.push_back(answer.dump());
  }
  std::string receive_text() override {
    if (replies_.empty()) throw platform::WebSocketTimeout("no message");
    std::string r = replies_.front();
    replies_.pop_front();
    return r;
  }
  void set_receive_timeout(double) override {}
  double receive_timeout() const override { return 10; }
  void close() override {
    if (open_) ++log_->closed;
    open_ = false;
  }
  bool is_open() const override { return open_; }

 private:
  std::shared_ptr<Log> log_;
  Json reply_;
  std::deque<std::string> replies_;
  bool open_ = true;
};

class RecoveryGround : public UserDataTest {
 protected:
  static constexpr long long kPid = 4242;
  static constexpr long long kApp = 100;
  static constexpr long long kHost = 900;

  void SetUp() override {
    UserDataTest::SetUp();
    qiv_pc_mobile_runner::_reset_target_binding_state();
    previous_clock_ = set_default_clock(clock_);
    clock_->on_pause = [this] { answerer_.answer_pending(); };
    validate_ = std::make_unique<ScopedHook<Json(const ci::BrowserDemand&)>>(
        ci::validate_dedicated_browser_slot(), [this](const ci::BrowserDemand& demand) {
          demands_.push_back(demand);
          if (refuse_) throw ci::ChromeIdentityError("V3 专用 CDP 9333 当前没有监听进程。");
          return identity();
        });
    sockets_ = std::make_unique<ScopedHook<qiv_pc_mobile_runner::BrowserSocketConnectFn>>(
        qiv_pc_mobile_runner::browser_socket_connect_slot(),
        [this](const std::string& url, double connect, double receive) -> std::unique_ptr<platform::WebSocket> {
          socket_urls_.push_back(url);
          browser_log_->timeouts.push_back(connect);
          browser_log_->timeouts.push_back(receive);
          ++browser_log_->opened;
          Json reply = browser_replies_.empty() ? Json{{"result", {{"success", true}}}} : browser_replies_.front();
          if (!browser_replies_.empty()) browser_replies_.pop_front();
          return std::make_unique<FakeBrowserSocket>(browser_log_, reply);
        });
    // The app window embedded in the host, its site page bound with generation 0.
    windows_->add_top(kApp, {.pid = static_cast<uint32_t>(kPid), .parent = kHost});
    targets_ = Json::array({page("A")});
    ci::write_identity_marker(Json{{"pid", kPid}, {"browser", "Chrome/156.0"}});
    ci::commit_verified_app_binding(identity(), {.target_id = "A", .window_hwnd = kApp, .host_hwnd = kHost,
                                                 .recovery_generation = 0, .target_host = settings::site_host()});
  }
  void TearDown() override {
    sockets_.reset();
    validate_.reset();
    set_default_clock(previous_clock_);
    qiv_pc_mobile_runner::_reset_target_binding_state();
    UserDataTest::TearDown();
  }

  static Json page(const std::string& id, std::string url = "") {
    if (url.empty()) url = settings::site_base_url() + "/";
    return Json{{"id", id},
                {"type", "page"},
                {"url", url},
                {"webSocketDebuggerUrl", "ws://127.0.0.1:9333/devtools/page/" + id},
                {"safeUrl", url}};
  }

  // The recorded ChromeIdentity with the marker file as it is now.
  Json identity() const {
    return Json{{"pid", kPid},
                {"process", {{"pid", kPid}}},
                {"browser", "Chrome/156.0"},
                {"protocol", "1.3"},
                {"browser_websocket_url", "ws://127.0.0.1:9333/devtools/browser/B"},
                {"targets", targets_},
                {"marker", ci::read_identity_marker().value_or(Json())}};
  }
  Json marker() const { return ci::read_identity_marker().value_or(Json::object()); }

  // What the control program does when it serves: a new site page and window, the
  // window embedded, the binding committed with the request's generation, PASS.
  Json serve(const Json& request, const std::string& new_id = "N", long long new_window = 200) {
    targets_.push_back(page(new_id));
    windows_->add_top(new_window, {.pid = static_cast<uint32_t>(kPid)});
    windows_->reparent(new_window, kHost, 0, 0);
    ci::commit_verified_app_binding(identity(), {.target_id = new_id, .window_hwnd = new_window, .host_hwnd = kHost,
                                                 .recovery_generation = request["generation"],
                                                 .target_host = settings::site_host()});
    return Json{{"generation", request["generation"]}, {"status", "PASS"}, {"pid", kPid}, {"target_id", new_id},
                {"window_hwnd", new_window}, {"host_hwnd", kHost}, {"pair_verified", true}, {"embed_verified", true}};
  }

  double waited_seconds() const {
    return std::chrono::duration<double>(clock_->monotonic() - start_).count();
  }

  std::shared_ptr<AnsweringClock> clock_ = std::make_shared<AnsweringClock>();
  Clock::SteadyTime start_ = clock_->monotonic();
  RecoveryAnswerer answerer_{kPid};
  ScopedFakeWindows windows_;
  Json targets_;
  bool refuse_ = false;
  std::vector<ci::BrowserDemand> demands_;
  std::shared_ptr<FakeBrowserSocket::Log> browser_log_ = std::make_shared<FakeBrowserSocket::Log>();
  std::deque<Json> browser_replies_;
  std::vector<std::string> socket_urls_;

 private:
  std::shared_ptr<Clock> previous_clock_;
  std::unique_ptr<ScopedHook<Json(const ci::BrowserDemand&)>> validate_;
  std::unique_ptr<ScopedHook<qiv_pc_mobile_runner::BrowserSocketConnectFn>> sockets_;
};

}  // namespace qiv::test
