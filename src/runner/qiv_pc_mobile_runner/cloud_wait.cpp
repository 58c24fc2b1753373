/*
 * Loops until the saved API session is confirmed. Each round calls require_saved and returns its
 * session. A transient QivApiError is logged, followed by a wait of AUTH_RETRY_INTERVAL_SECONDS
 * and another try; any other QivApiError is rethrown as it is.
 */
#include "qiv_pc_mobile_runner/cloud_wait.hpp"

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"

namespace qiv_pc_mobile_runner {

std::shared_ptr<const qiv_api_auth::AuthSession> wait_for_api_authorization(
    const std::function<std::shared_ptr<const qiv_api_auth::AuthSession>()>& require_saved,
    std::optional<qiv_api_auth::QivApiError> initial_error, const std::function<void(double)>& sleeper,
    const std::function<void(const std::string&)>& logger) {
  const auto sleep = sleeper ? sleeper : std::function<void(double)>(runner_sleep);
  const auto log = logger ? logger : [](const std::string& line) { print_line(line); };
  // With an initial error, the first round skips require_saved and goes straight to the transient
  // test and the wait.
  std::optional<qiv_api_auth::QivApiError> error = std::move(initial_error);
  int retry_round = 0;
  for (;;) {
    if (!error) {
      try {
        auto session = require_saved();
        // The recovery line appears only after at least one wait, so a first-try success logs
        // nothing.
        if (retry_round > 0) log("[授权复核] ✅ QIV API恢复，授权确认正常；AUTO自动继续。");
        return session;
      } catch (const qiv_api_auth::QivApiError& e) {
        error = e;
      }
    }
    // error is set here in every case: either it was passed in or it was caught just above.
    if (!qiv_api_auth::is_transient_auth_error(*error)) throw *error;
    ++retry_round;
    if (retry_round == 1)
      log("[授权复核] ⚠ QIV API暂时不可达；AUTO已暂停，Runner保持运行；30秒后重试。");
    else
      log("[授权复核] 仍在等待QIV API恢复（第" + std::to_string(retry_round) + "轮）。");
    sleep(AUTH_RETRY_INTERVAL_SECONDS);
    // Cleared so that the next round calls require_saved again instead of re-testing the old
    // error.
    error.reset();
  }
}

}  // namespace qiv_pc_mobile_runner
