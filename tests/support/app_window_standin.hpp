#pragma once
// The control program's side of the dedicated browser, standing in for it in the
// runner's tests.
//
// RecoveryAnswerer answers the runner's app-window recovery requests (the exchange
// files) by script: served as the control program serves them, failed with a text,
// answered under an older generation or another browser pid, answered PASS while the
// marker stays uncommitted, answered by a test's own function, or not at all. It takes
// a request only when its generation lies above the last one answered.
//
// AppWindowStandin starts Chromium under a private Xvfb as the control program does
// (DevTools port 9333, the dedicated profile folder, --app=<site root>, on the site
// simulator), writes the identity marker, reparents the app window into a host X window
// of its own and commits that binding with generation 0. Serving a request re-invokes
// the browser's command line with --app=<site root>, waits for exactly one new site
// target and one new app window of the same browser, embeds that window, commits the
// binding with the request's generation and answers PASS.
//
// Tests that use it take the CTest RESOURCE_LOCK "devtools_port_9333".
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/chromium_harness.hpp"
#include "support/scoped_env.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

enum class RecoveryAnswer {
  Serve,              // as the control program: new app window, embedded, committed, PASS
  Fail,               // "status" "FAIL" with `fail_error`
  OlderGeneration,    // a PASS carrying the request's generation minus one
  OtherPid,           // a PASS carrying another browser pid
  UncommittedMarker,  // a PASS naming the first old target and window; marker untouched
  Custom,             // whatever `custom` returns for the request (nothing for null)
  Nothing,            // no answer at all
};

class RecoveryAnswerer {
 public:
  explicit RecoveryAnswerer(long long browser_pid) : pid_(browser_pid) {}

  void set_mode(RecoveryAnswer mode, std::string fail_error = {});
  void set_custom(std::function<Json(const Json& request)> custom);
  // The real serving (AppWindowStandin installs it): request -> answer.
  void set_server(std::function<Json(const Json& request)> server);

  // Looks at the request file once; answers a request of a new generation by the
  // script. True when it took a request.
  bool answer_pending();

  // Generations of the requests taken, in order.
  std::vector<long long> generations() const;

 private:
  mutable std::mutex mutex_;
  long long pid_;
  RecoveryAnswer mode_ = RecoveryAnswer::Serve;
  std::string fail_error_;
  std::function<Json(const Json&)> custom_, server_;
  long long last_answered_ = 0;
  std::vector<long long> generations_;
};

// A fake clock on which every pause first lets `on_pause` run (the answerer looks at
// the request file), as the other program would meanwhile.
class AnsweringClock final : public Clock {
 public:
  std::function<void()> on_pause;
  SystemTime now() const override { return fake_.now(); }
  SteadyTime monotonic() const override { return fake_.monotonic(); }
  void sleep_for(std::chrono::milliseconds d) override {
    if (on_pause) on_pause();
    fake_.advance(d);
  }
  FakeClock& fake() { return fake_; }

 private:
  FakeClock fake_;
};

class AppWindowStandin {
 public:
  // Needs the program's user data folder set (the profile folder lies below it).
  // `site_state` is the simulator's state before the browser loads its first page: a
  // page that was served before a later /state post would keep its old script (a shell
  // without the session watch, say) for as long as nothing reloads it.
  explicit AppWindowStandin(const Json& site_state = nullptr);
  ~AppWindowStandin();
  AppWindowStandin(const AppWindowStandin&) = delete;
  AppWindowStandin& operator=(const AppWindowStandin&) = delete;

  SiteBrowser& site() { return *site_; }
  RecoveryAnswerer& answerer() { return *answerer_; }
  long long pid() const { return pid_; }
  long long host_hwnd() const { return host_; }
  long long app_hwnd() const { return app_; }          // the first app window
  const std::string& app_target_id() const { return target_id_; }

  // Answers requests on a thread of its own, looking every 100 ms, until destroyed.
  void serve_in_background();

 private:
  Json serve(const Json& request);

  ScopedEnv env_;
  std::unique_ptr<XvfbDisplay> x_;
  std::unique_ptr<SiteBrowser> site_;
  std::unique_ptr<RecoveryAnswerer> answerer_;
  long long pid_ = 0, host_ = 0, app_ = 0;
  std::string target_id_;
  struct XHostHolder;
  std::unique_ptr<XHostHolder> xhost_;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

}  // namespace qiv::test
