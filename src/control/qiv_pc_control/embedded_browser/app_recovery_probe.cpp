/*
 * Implements the recovery probe and its worker slot. perform_app_window_recovery_probe reads the
 * generation and browser pid from its copy of the request, checks the dedicated browser, and calls
 * reinvoke_and_prove_new_app_window, which starts the browser once more and polls page targets and
 * top-level windows of that pid against the request's old lists. start_app_recovery_worker runs
 * the probe on a detached thread and turns every exception into a FAIL result. It stores the
 * result in the shared AppRecoveryWorker, whose mutex guards finished_ and result_ for the GUI
 * thread's finished and take_result.
 */
#include "qiv_pc_control/embedded_browser/app_recovery_probe.hpp"

#include <chrono>
#include <set>
#include <thread>

#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_control/embedded_browser/launch_args.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {
namespace ci = qiv_pc_chrome_identity;
namespace fs = std::filesystem;
using qiv::Json;

namespace {

// Keeps only the present entries of old_target_ids. A missing or non-array field gives an empty
// set, so every live site page counts as new.
std::set<std::string> old_target_ids(const Json& request) {
  std::set<std::string> out;
  if (const Json* ids = ci::field(request, "old_target_ids"); ids && ids->is_array())
    for (const Json& id : *ids)
      if (ci::is_present(id)) out.insert(ci::present_text(id));
  return out;
}

}  // namespace

// Entries for which whole_number gives no value are not added. A missing or non-array field gives
// an empty set, so every app window of the pid counts as new.
std::set<long long> recovery_old_hwnds(const Json& request) {
  std::set<long long> out;
  if (const Json* hwnds = ci::field(request, "old_hwnds"); hwnds && hwnds->is_array())
    for (const Json& h : *hwnds)
      if (const std::optional<long long> n = ci::whole_number(h)) out.insert(*n);
  return out;
}

// The cut counts code points, so a 300-code-point message keeps its first 240 whatever their byte
// length.
std::string recovery_error_text(const std::exception& error) {
  return error_kind_name(error) + ": " + qiv::text::slice(error.what(), 0, APP_RECOVERY_ERROR_CODE_POINTS);
}

// Only reinvoke is set. The clock stays empty, so use_clock falls back to the process-wide clock,
// and timeout and poll keep their constant defaults.
AppRecoveryOps default_app_recovery_ops() {
  AppRecoveryOps ops;
  ops.reinvoke = start_detached_browser_process;
  return ops;
}

Json perform_app_window_recovery_probe(const AppRecoveryProbeInput& input) {
  const Json& request = input.request;
  const long long generation = ci::whole_number_field_or_zero(request, "generation");
  const long long expected_pid = ci::whole_number_field_or_zero(request, "browser_pid");
  // whole_number_field_or_zero yields 0 for a missing field, so a missing generation or pid is
  // refused like a zero or negative one.
  if (generation <= 0 || expected_pid <= 0) throw std::runtime_error("App恢复请求缺少generation或Browser PID。");

  // The browser is checked before the reinvoke, so a wrong pid or a missing marker refuses the
  // probe before any process is started.
  ci::validate_dedicated_browser({.expected_pid = expected_pid, .require_marker = true});
  const NewAppWindow found =
      reinvoke_and_prove_new_app_window(expected_pid, old_target_ids(request), recovery_old_hwnds(request), input);
  // The result carries the request's generation, so the GUI thread can match it against the
  // request on disk.
  return Json{{"generation", generation},       {"status", "PROBED"},          {"pid", expected_pid},
              {"target_id", found.target_id}, {"window_hwnd", found.hwnd}, {"pair_verified", true}};
}

NewAppWindow reinvoke_and_prove_new_app_window(long long expected_pid, const std::set<std::string>& old_targets,
                                               const std::set<long long>& old_windows,
                                               const AppRecoveryProbeInput& input) {
  const std::optional<fs::path> chrome = chrome_path();
  if (!chrome) throw std::runtime_error("没有找到 Google Chrome。");
  // The browser is reinvoked exactly once. The polling below never starts it again.
  input.ops.reinvoke(mobile_chrome_app_args(chrome->string(), input.site_url, input.hidden_position,
                                            chrome_launch_extras()),
                     qiv_app_paths::APP_DIR(), chrome_launch_environment());

  qiv::Clock& clock = input.ops.use_clock();
  // The timeout is truncated to whole milliseconds, for example 2.5 s becomes 2500 ms.
  const auto deadline =
      clock.monotonic() + std::chrono::milliseconds(static_cast<long long>(input.ops.timeout_seconds * 1000));
  const ci::WindowApiPtr api = ci::native_window_api_slot().get()();
  while (clock.monotonic() < deadline) {
    // Every poll validates the browser again. A failed validation or a different pid ends the
    // probe, so a browser that restarted meanwhile is never matched.
    const Json current = ci::validate_dedicated_browser({.expected_pid = expected_pid, .require_marker = true});
    if (ci::whole_number_field_or_zero(current, "pid") != expected_pid)
      throw std::runtime_error("App恢复期间9333 Browser PID发生变化。");

    const Json* targets = ci::field(current, "targets");
    std::vector<std::string> new_targets;
    // A missing targets field is treated as no targets, so that poll finds no new page.
    for (const Json& t : ci::list_live_qiv_page_targets(targets ? *targets : Json::array(), input.site_host)) {
      const std::string id = ci::present_text_field(t, "id");
      if (!old_targets.count(id)) new_targets.push_back(id);
    }
    std::vector<long long> new_windows;
    for (const Json& w : ci::enum_chrome_top_level_windows(expected_pid, true, api)) {
      const long long hwnd = w["hwnd"].get<long long>();
      if (!old_windows.count(hwnd)) new_windows.push_back(hwnd);
    }
    // Two new pages or two new windows end the probe at once. One new page without a new window,
    // or the reverse, only leads to another poll.
    if (new_targets.size() > 1) throw std::runtime_error("App恢复产生多个新增QIV target，状态AMBIGUOUS。");
    if (new_windows.size() > 1) throw std::runtime_error("App恢复产生多个新增Chrome HWND，状态AMBIGUOUS。");
    // Both must be new within the same poll.
    if (new_targets.size() == 1 && new_windows.size() == 1) return {new_targets[0], new_windows[0]};
    clock.sleep_for(std::chrono::milliseconds(static_cast<long long>(input.ops.poll_seconds * 1000)));
  }
  throw std::runtime_error("App恢复超时：未唯一观察到新增target与App HWND。");
}

// A request without a generation yields a FAIL result for generation 0.
Json failed_app_recovery_result(const Json& request, const std::exception& error) {
  return Json{{"generation", ci::whole_number_field_or_zero(request, "generation")},
              {"status", "FAIL"},
              {"error", recovery_error_text(error)}};
}

bool AppRecoveryWorker::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

// The exchange leaves the slot empty, so a second call after the finish also returns none.
std::optional<Json> AppRecoveryWorker::take_result() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!finished_) return std::nullopt;
  return std::exchange(result_, std::nullopt);
}

// The result is stored before finished_ under the same lock, so a reader never sees finished
// without the result.
void AppRecoveryWorker::store(Json result) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = std::move(result);
  finished_ = true;
}

// The thread holds its own shared_ptr to the slot, so the slot stays valid for store even when the
// window has dropped its pointer.
std::shared_ptr<AppRecoveryWorker> start_app_recovery_worker(AppRecoveryProbeInput input) {
  auto slot = std::make_shared<AppRecoveryWorker>();
  std::thread([slot, input = std::move(input)] {
    Json result;
    try {
      result = perform_app_window_recovery_probe(input);
    } catch (const std::exception& e) {
      result = failed_app_recovery_result(input.request, e);
    } catch (...) {
      // Non-standard exceptions become "unknown error", so store is reached on every path.
      result = failed_app_recovery_result(input.request, std::runtime_error("unknown error"));
    }
    slot->store(std::move(result));
  }).detach();
  return slot;
}

}  // namespace qiv_pc_control
