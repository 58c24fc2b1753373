#pragma once
// The wait for a valid vendor cloud session: a transient failure of the service is
// retried every 30 s without limit while AUTO stays paused; any other refusal is raised.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qiv_api_auth/errors.hpp"
#include "qiv_api_auth/session.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr int AUTH_RECHECK_INTERVAL_SECONDS = 60;
inline constexpr int AUTH_RETRY_INTERVAL_SECONDS = 30;

// `require_saved`: confirms the saved session (AuthManager::require_saved). With an
// `initial_error` (already caught by the caller) the first round waits before checking.
// Returns the confirmed session; raises a QivApiError that is not transient and every
// other error of `require_saved` unchanged.
std::shared_ptr<const qiv_api_auth::AuthSession> wait_for_api_authorization(
    const std::function<std::shared_ptr<const qiv_api_auth::AuthSession>()>& require_saved,
    std::optional<qiv_api_auth::QivApiError> initial_error = std::nullopt,
    const std::function<void(double)>& sleeper = nullptr, const std::function<void(const std::string&)>& logger = nullptr);

}  // namespace qiv_pc_mobile_runner
