#pragma once
// The words in which the runner speaks about the bound site page: login states, the two
// login-page state groups, the exceptions that carry a page state out of a check, and
// the counter of real login submits with its waiting policy.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "qiv_pc_mobile_runner/login/kick_notice.hpp"  // KICK_ACK_REQUIRED, shared with the notice probe
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// Login states: a state is a plain string; each constant's value is its own name,
// except LOGIN_UNKNOWN ("UNKNOWN") and MAINTENANCE_WAIT (a second name of
// "WEBSITE_MAINTENANCE").
inline constexpr std::string_view LOGGED_IN = "LOGGED_IN";
inline constexpr std::string_view LOGIN_PAGE_READY = "LOGIN_PAGE_READY";
inline constexpr std::string_view LOGIN_PAGE_LOADING = "LOGIN_PAGE_LOADING";
inline constexpr std::string_view LOGIN_PAGE_BROKEN = "LOGIN_PAGE_BROKEN";
inline constexpr std::string_view WEBSITE_MAINTENANCE = "WEBSITE_MAINTENANCE";
inline constexpr std::string_view MAINTENANCE_WAIT = WEBSITE_MAINTENANCE;
inline constexpr std::string_view LOGIN_UNKNOWN = "UNKNOWN";
inline constexpr std::string_view LOGGED_OUT = "LOGGED_OUT";
inline constexpr std::string_view TRANSITIONING = "TRANSITIONING";
// Not page states: the proof name of a login proven by market data, and the state word
// logged while market reads fail on a logged-in page.
inline constexpr std::string_view AUTHENTICATED_DATA_OK = "AUTHENTICATED_DATA_OK";
inline constexpr std::string_view DATA_CHANNEL_DEGRADED = "DATA_CHANNEL_DEGRADED";

// "LOGIN_PAGE_READY" or "LOGGED_OUT": the login form can take a submit.
bool _pc_is_login_page_ready(std::string_view state);
// The ready group plus "LOGIN_PAGE_LOADING" and "LOGIN_PAGE_BROKEN": the site session
// is gone and the page shows, or is bringing up, the login page.
bool _pc_is_login_page_recovery_state(std::string_view state);

// An exception that carries the record of the check that raised it. The record is
// shared, not copied: a record handed in as a shared pointer is that very record;
// anything that is not a JSON object becomes an empty object.
class PCPageStateError : public std::runtime_error {
 public:
  explicit PCPageStateError(const std::string& message, qiv::Json details = qiv::Json::object());
  PCPageStateError(const std::string& message, std::shared_ptr<qiv::Json> details);
  const qiv::Json& details() const { return *details_; }
  qiv::Json& details() { return *details_; }
  const std::shared_ptr<qiv::Json>& details_record() const { return details_; }

 private:
  std::shared_ptr<qiv::Json> details_;
};

// The login state could not be proven.
class PCLoginStateUnknown : public PCPageStateError {
 public:
  using PCPageStateError::PCPageStateError;
};

// The site shows maintenance; the details' state is "WEBSITE_MAINTENANCE".
class PCMaintenanceWait : public PCPageStateError {
 public:
  using PCPageStateError::PCPageStateError;
};

// A hard login error or an unusable saved site account: a person is needed.
class PCHardLoginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Retry policy of real login submits.
inline constexpr long long PC_LOGIN_FAST_ATTEMPTS = 3;
inline constexpr long long PC_LOGIN_FAST_RETRY_SECONDS = 30;
inline constexpr long long PC_LOGIN_SLOW_RETRY_SECONDS = 120;

// Whole seconds to wait before the next submit after `real_attempts` real submits:
// 30 up to three, 120 after that.
long long pc_login_retry_delay(long long real_attempts);

// A retry state is a record {"real_attempts": n, "long_mode": bool} owned by one session
// recovery; a missing or empty count reads as 0.
inline qiv::Json pc_new_login_retry_state() { return qiv::Json{{"real_attempts", 0}, {"long_mode", false}}; }
// Counts one real submit and returns the new count; sets long_mode once the count
// reaches PC_LOGIN_FAST_ATTEMPTS (never clears it). Throws std::invalid_argument when
// the stored count is not a whole number.
long long pc_record_real_login_attempt(qiv::Json& retry_state);
// Back to 0 attempts and no long mode.
void pc_reset_login_retry_state(qiv::Json& retry_state);

}  // namespace qiv_pc_mobile_runner
