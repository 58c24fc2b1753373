/*
 * Reloads the bound site page once, on a socket it opens itself, then waits for proof that a new
 * document has loaded. performance.timeOrigin is read before the reload. Afterwards the same probe
 * is polled until readyState is complete with a different origin, or until
 * PC_UNKNOWN_RELOAD_READY_TIMEOUT_SECONDS passes. The page is then classified through the
 * login-state slot and two flags are added. The socket is closed on success and on every error.
 */
#include "qiv_pc_mobile_runner/recovery/controlled_reload.hpp"

#include <chrono>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login/quick_login_popup.hpp"
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// Seconds allowed for the baseline probe; the next three are each poll probe, each CDP command,
// and the pause between polls.
constexpr double kFirstProbeSeconds = 6;
constexpr double kPollProbeSeconds = 3;
constexpr double kCommandSeconds = 8;
constexpr double kPollPauseSeconds = 0.25;

// The probe's time origin; 0 for a value that is no record or has none.
long long time_origin(const Json& probe) {
  const Json& origin = qiv::json::member(probe, "timeOrigin");
  if (!qiv::json::is_set(origin)) return 0;
  if (origin.is_number_integer()) return origin.get<long long>();
  // A fractional origin is truncated toward zero.
  if (origin.is_number()) return static_cast<long long>(origin.get<double>());
  return 0;
}

bool new_complete_document(const Json& probe, long long before) {
  if (!probe.is_object() || qiv::json::member(probe, "readyState") != "complete") return false;
  // With no baseline (0), any complete document counts. Otherwise the origin must differ, so the
  // old document, still reporting complete, is not taken for the new one.
  return before == 0 || time_origin(probe) != before;
}

}  // namespace

Json _pc_controlled_reload(bool no_cache) {
  namespace core = qiv_single_bet_test_v1_5;
  // Declared outside the try so the catch can close whatever socket was opened.
  PageSession page;
  try {
    page = recovery_slots().connect_page.get()();
    WebSocket& ws = *page.ws;
    PendingEventQueue* pending = &page.pending;
    ensure_qiv_page(ws, pending);
    // The baseline is read before any command; if this probe fails, the error passes out before
    // any reload is sent.
    const long long before = time_origin(_pc_eval(ws, pending, PC_RELOAD_READINESS_PROBE, kFirstProbeSeconds));
    // Sent before Page.reload so that the reload itself bypasses the cache.
    if (no_cache) core::cdp_call(ws, "Network.setCacheDisabled", Json{{"cacheDisabled", true}}, pending, kCommandSeconds);
    core::cdp_call(ws, "Page.reload", Json{{"ignoreCache", no_cache}}, pending, kCommandSeconds);

    auto& clock = qiv::default_clock();
    // Deadline on the monotonic clock, converted from double seconds to the clock's own duration.
    const auto deadline = clock.monotonic() + std::chrono::duration_cast<qiv::Clock::SteadyTime::duration>(
                                                  std::chrono::duration<double>(PC_UNKNOWN_RELOAD_READY_TIMEOUT_SECONDS));
    bool ready = false;
    while (clock.monotonic() < deadline) {
      try {
        if (new_complete_document(_pc_eval(ws, pending, PC_RELOAD_READINESS_PROBE, kPollProbeSeconds), before)) {
          ready = true;
          break;
        }
      } catch (const std::exception&) {
        // a poll during the reload may fail; the deadline decides
      }
      // The pause follows failed polls too, so a round takes up to about 3.25 s when the probe
      // times out.
      runner_sleep(kPollPauseSeconds);
    }

    // Classification runs whether or not readiness was proven; a non-object result is replaced by
    // {} so the flags can be added.
    Json result = recovery_slots().pc_login_state_details.get()(ws, pending);
    if (!result.is_object()) result = Json::object();
    result["reload_ready"] = ready;
    result["cache_bypassed"] = no_cache;
    close_page_socket_quietly(page.ws.get());
    return result;
  } catch (...) {
    close_page_socket_quietly(page.ws.get());
    throw;
  }
}

Json _pc_controlled_reload_after_unknown() { return _pc_controlled_reload(false); }

}  // namespace qiv_pc_mobile_runner
