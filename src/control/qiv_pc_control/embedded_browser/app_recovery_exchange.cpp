/*
 * Serves app-window recovery requests for the dedicated browser, and recovers the app window of an
 * adopted browser. process_app_window_recovery_request runs once per pass. It first collects a
 * finished worker's result and passes it to finish_app_window_recovery, which checks the
 * generation, the browser identity and a unique page target, then embeds, commits and writes the
 * response. It then starts a new worker when a fresh request is waiting. app_recovery_generation
 * holds the highest generation served, and app_recovery_worker allows one probe at a time.
 * recover_adopted_app_window runs the same embedding and commit with generation 0 and reports
 * through a callback.
 */
#include "qiv_pc_control/embedded_browser/app_recovery_exchange.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/app_recovery_probe.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"
#include "qiv_pc_control/embedded_browser/launch_args.hpp"
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "util/settings.hpp"

namespace qiv_pc_control {
namespace ci = qiv_pc_chrome_identity;
using qiv::Json;

namespace {

constexpr const char* RECOVERY = "App窗口恢复";
// Log section for results that are discarded without any response being written.
constexpr const char* RECOVERY_DROPPED = "APP_WINDOW_RECOVERY_FAILED";

// Recovery is served only while a runner process exists and poll reports no exit code yet.
bool runner_alive(App& app) { return app.auto_proc && !app.auto_proc->poll().has_value(); }

// A field as a whole number, 0 when absent or unreadable.
long long whole(const Json& object, const char* key) { return ci::whole_number_field_or_zero(object, key); }

// A field's whole number for a log record, empty when absent or unreadable.
Json whole_or_empty(const Json& object, const char* key) {
  // Absent and unreadable fields log as empty text rather than 0. A genuine 0 also logs as empty.
  const long long n = whole(object, key);
  return n == 0 ? Json("") : Json(n);
}

// Bundles the request with the site host, the URL, a hidden launch position on the current virtual
// screen and the app's recovery operations.
AppRecoveryProbeInput probe_input(App& app, Json request) {
  return AppRecoveryProbeInput{std::move(request), qiv::settings::site_host(), qiv_url(),
                               hidden_chrome_launch_position(current_virtual_screen()), app.app_recovery_ops};
}

// Embeds the proven window without a marker write (`proven`: the browser's identity
// just proven, else proven here), checks that it sits in the host and commits the pair;
// returns the host.
long long embed_and_commit(App& app, long long expected_pid, const std::string& target_id, long long hwnd,
                           long long generation, const std::string& site_host, const Json* proven = nullptr) {
  // Set before embedding, and it stays set even when a later check throws.
  app.chrome_pid = expected_pid;
  embed_chrome_hwnd(app, hwnd, false, proven);
  const long long host = browser_host_hwnd(app);
  // A throw here leaves the pair uncommitted; the window stays embedded.
  if (ci::window_parent(hwnd) != host) throw std::runtime_error("App HWND嵌入host后的父窗口复核失败。");
  // The identity is validated again after embedding, and this fresh result is what gets committed,
  // not `proven`.
  const Json refreshed = ci::validate_dedicated_browser({.expected_pid = expected_pid, .require_marker = true});
  ci::commit_verified_app_binding(refreshed, {.target_id = target_id,
                                              .window_hwnd = hwnd,
                                              .host_hwnd = host,
                                              .recovery_generation = generation,
                                              .target_host = site_host});
  return host;
}

}  // namespace

bool finish_app_window_recovery(App& app, const Json& result) {
  const long long generation = whole(result, "generation");
  const Json request = ci::read_app_recovery_request().value_or(Json::object());
  // The request file may have moved on while the probe ran. For example, a result of generation 4
  // against a request of 5 is logged as STALE_GENERATION with no response, and since 5 is still
  // above the served generation, request 5 can start its own worker.
  if (whole(request, "generation") != generation) {
    app._control_log(RECOVERY_DROPPED, {{"generation", generation}, {"result", "STALE_GENERATION"}});
    return false;
  }
  // Served before the answer is written: an answer that cannot be written must not
  // make the next pass invoke the browser again for the same request.
  app.app_recovery_generation = std::max(app.app_recovery_generation, generation);

  // A probe failure writes the probe's own result back as the response.
  if (ci::text_field(result, "status") != "PROBED") {
    const std::string error = ci::text_field(result, "error");
    app._control_log(RECOVERY, {{"generation", generation}, {"result", "FAIL"}, {"reason", error.empty() ? "probe failed" : error}});
    ci::write_app_recovery_response(result);
    return false;
  }

  const long long expected_pid = whole(request, "browser_pid");
  const std::string target_id = ci::present_text_field(result, "target_id");
  const long long hwnd = whole(result, "window_hwnd");
  // A window listed by the request as existing before recovery is refused. The caller catches this
  // and writes a FAIL response.
  if (recovery_old_hwnds(request).count(hwnd)) throw std::runtime_error("App恢复拒绝复用恢复前的Chrome HWND。");

  const Json identity = ci::validate_dedicated_browser({.expected_pid = expected_pid, .require_marker = true});
  // The browser must still be the one the request named.
  if (whole(identity, "pid") != expected_pid) throw std::runtime_error("App恢复完成前Browser PID发生变化。");
  const std::string site_host = qiv::settings::site_host();
  const Json* targets = ci::field(identity, "targets");
  const Json pages = ci::list_live_qiv_page_targets(targets ? *targets : Json::array(), site_host);
  const auto matching = std::count_if(pages.begin(), pages.end(),
                                      [&](const Json& t) { return ci::present_text_field(t, "id") == target_id; });
  // Exactly one live page target must carry the probed id; zero or two or more throws before
  // anything is embedded.
  if (matching != 1) throw std::runtime_error("App恢复target在嵌入前无法唯一复核。");

  const long long host = embed_and_commit(app, expected_pid, target_id, hwnd, generation, site_host, &identity);
  ci::write_app_recovery_response(Json{{"generation", generation},
                                       {"status", "PASS"},
                                       {"pid", expected_pid},
                                       {"target_id", target_id},
                                       {"window_hwnd", hwnd},
                                       {"host_hwnd", host},
                                       {"pair_verified", true},
                                       {"embed_verified", true}});
  app._control_log(RECOVERY, {{"generation", generation},
                              {"PID", expected_pid},
                              {"HWND", hwnd},
                              {"target", target_id},
                              {"result", "PASS"}});
  return true;
}

// Returns true when a worker is still running or has just been started, and false otherwise. A
// finished result and a new request can both be handled in the same pass.
bool process_app_window_recovery_request(App& app) {
  if (app.bare_stand_ins) return app.bare_stand_ins->process_app_window_recovery_request();
  const bool runner = runner_alive(app);
  if (app.app_recovery_worker && app.app_recovery_worker->finished()) {
    const Json result = app.app_recovery_worker->take_result().value_or(Json::object());
    app.app_recovery_worker.reset();
    // The runner is gone, so the result is dropped with no response, and the generation is not
    // advanced.
    if (!runner) {
      app._control_log(RECOVERY_DROPPED, {{"generation", whole_or_empty(result, "generation")}, {"result", "STALE_OWNER"}});
      return false;
    }
    try {
      finish_app_window_recovery(app, result);
    } catch (const std::exception& e) {
      // The generation is advanced on failure too, so the same request is not probed again. A
      // failure to write the response is only logged.
      const long long generation = whole(result, "generation");
      app.app_recovery_generation = std::max(app.app_recovery_generation, generation);
      app._control_log(RECOVERY, {{"generation", generation}, {"result", "FAIL"}, {"reason", error_text(e)}});
      try {
        ci::write_app_recovery_response(
            Json{{"generation", generation}, {"status", "FAIL"}, {"error", recovery_error_text(e)}});
      } catch (const std::exception& write_error) {
        app._control_log(RECOVERY, {{"generation", generation},
                                    {"result", "RESPONSE_WRITE_FAILED"},
                                    {"reason", error_text(write_error)}});
      }
    }
  }
  // Only one probe runs at a time; a pending request waits for a later pass.
  if (app.app_recovery_worker) return true;
  if (!runner) return false;

  const std::optional<Json> request = ci::read_app_recovery_request();
  if (!request || request->empty()) return false;
  const long long requested_at = whole(*request, "requested_at");
  // A missing or non-positive time counts as stale. With a maximum age of N seconds, a request N
  // seconds old is accepted and one N+1 seconds old is ignored.
  if (requested_at <= 0 || app.app_recovery_ops.use_clock().unix_whole_seconds() - requested_at >
                               APP_RECOVERY_REQUEST_MAX_AGE_SECONDS)
    return false;
  const long long generation = whole(*request, "generation");
  // Requests at or below the highest served generation are ignored, so the same request is never
  // probed twice.
  if (generation <= app.app_recovery_generation) return false;

  app.app_recovery_worker = start_app_recovery_worker(probe_input(app, *request));
  app._control_log(RECOVERY, {{"generation", generation}, {"PID", whole_or_empty(*request, "browser_pid")}, {"result", "BEGIN"}});
  return true;
}

void recover_adopted_app_window(App& app, long long browser_pid, std::function<void(std::exception_ptr)> done) {
  // Failures here propagate out of this call before anything is scheduled, and `done` is not
  // called.
  const Json identity = ci::validate_dedicated_browser({.expected_pid = browser_pid, .require_marker = true});
  const std::string site_host = qiv::settings::site_host();
  // Snapshots of the existing page targets and windows, so the probe can prove that the app window
  // it finds is new.
  std::set<std::string> old_targets;
  const Json* targets = ci::field(identity, "targets");
  for (const Json& t : ci::list_live_qiv_page_targets(targets ? *targets : Json::array(), site_host))
    old_targets.insert(ci::present_text_field(t, "id"));
  std::set<long long> old_windows;
  for (const Json& w : ci::enum_chrome_top_level_windows(browser_pid, true)) old_windows.insert(w["hwnd"].get<long long>());

  app._control_log(RECOVERY, {{"generation", 0}, {"PID", browser_pid}, {"result", "BEGIN"}, {"reason", "adopted browser without app window"}});
  using Probed = std::pair<NewAppWindow, std::exception_ptr>;
  run_then_on_window<Probed>(
      app,
      [browser_pid, old_targets, old_windows, input = probe_input(app, Json::object())]() -> Probed {
        // The exception is carried in the pair, so it reaches the second step instead of escaping
        // the probe.
        try {
          return {reinvoke_and_prove_new_app_window(browser_pid, old_targets, old_windows, input), nullptr};
        } catch (...) {
          return {NewAppWindow{}, std::current_exception()};
        }
      },
      [browser_pid, site_host, done = std::move(done)](App& app, Probed probed) {
        std::exception_ptr error = probed.second;
        if (!error) {
          try {
            const NewAppWindow& found = probed.first;
            // Generation 0 marks this as a recovery that no request started. No proven identity is
            // passed, so embed_and_commit validates it afresh.
            embed_and_commit(app, browser_pid, found.target_id, found.hwnd, 0, site_host);
            app._control_log(RECOVERY, {{"generation", 0},
                                        {"PID", browser_pid},
                                        {"HWND", found.hwnd},
                                        {"target", found.target_id},
                                        {"result", "PASS"}});
          } catch (...) {
            error = std::current_exception();
          }
        }
        // Called with null on success, or with the probe's or the embedding's exception.
        done(error);
      });
}

}  // namespace qiv_pc_control
