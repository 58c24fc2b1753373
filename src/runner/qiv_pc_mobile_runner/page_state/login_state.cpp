/*
 * Implements the login-state groupings, the record handling of the page-state exception and the
 * real-login-attempt counter. pc_record_real_login_attempt reads the stored count through a
 * lenient parser, increments it and raises long mode. pc_reset_login_retry_state puts it back to
 * zero, and pc_login_retry_delay maps a count to a wait.
 */
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"

#include <cmath>

#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

bool _pc_is_login_page_ready(std::string_view state) { return state == LOGIN_PAGE_READY || state == LOGGED_OUT; }

bool _pc_is_login_page_recovery_state(std::string_view state) {
  return _pc_is_login_page_ready(state) || state == LOGIN_PAGE_LOADING || state == LOGIN_PAGE_BROKEN;
}

namespace {

std::shared_ptr<qiv::Json> as_record(std::shared_ptr<qiv::Json> details) {
  // A null pointer or a non-object record is replaced by a fresh empty object, so details() can
  // always be dereferenced; an object pointer is kept and stays shared with the caller.
  if (details && details->is_object()) return details;
  return std::make_shared<qiv::Json>(qiv::Json::object());
}

// The stored count as a whole number: missing or empty is 0; a real number is cut to
// its whole part; a text must hold a whole number.
long long attempts_of(const qiv::Json& retry_state) {
  const qiv::Json& value = qiv::json::member(retry_state, "real_attempts");
  if (qiv::json::is_empty_value(value)) return 0;
  // Examples: true gives 1, 2.9 gives 2, -2.9 gives -2, and " 7 " gives 7; "7x", NaN and a text
  // beyond the long long range reach the throw below.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float() && std::isfinite(value.get<double>())) {
    return static_cast<long long>(std::trunc(value.get<double>()));
  }
  if (value.is_string()) {
    const std::string text = qiv::text::strip(value.get<std::string>());
    std::size_t used = 0;
    try {
      const long long n = std::stoll(text, &used, 10);
      if (used == text.size()) return n;
    } catch (const std::exception&) {
    }
  }
  throw std::invalid_argument("real_attempts 不是整数：" + value.dump());
}

}  // namespace

PCPageStateError::PCPageStateError(const std::string& message, qiv::Json details)
    : std::runtime_error(message), details_(as_record(std::make_shared<qiv::Json>(std::move(details)))) {}

PCPageStateError::PCPageStateError(const std::string& message, std::shared_ptr<qiv::Json> details)
    : std::runtime_error(message), details_(as_record(std::move(details))) {}

long long pc_login_retry_delay(long long real_attempts) {
  // Example: counts 1 to 3 wait 30 seconds, and the fourth and later 120; zero or negative counts
  // also get 30.
  return real_attempts <= PC_LOGIN_FAST_ATTEMPTS ? PC_LOGIN_FAST_RETRY_SECONDS : PC_LOGIN_SLOW_RETRY_SECONDS;
}

long long pc_record_real_login_attempt(qiv::Json& retry_state) {
  // A non-object state is replaced with an empty one first, so counting starts from 0.
  if (!retry_state.is_object()) retry_state = qiv::Json::object();
  const long long count = attempts_of(retry_state) + 1;
  retry_state["real_attempts"] = count;
  // long_mode turns on at the third attempt, while the delay stays fast through that attempt and
  // only turns slow after it, so the two do not switch together.
  if (count >= PC_LOGIN_FAST_ATTEMPTS) retry_state["long_mode"] = true;
  return count;
}

void pc_reset_login_retry_state(qiv::Json& retry_state) {
  if (!retry_state.is_object()) retry_state = qiv::Json::object();
  retry_state["real_attempts"] = 0;
  retry_state["long_mode"] = false;
}

}  // namespace qiv_pc_mobile_runner
