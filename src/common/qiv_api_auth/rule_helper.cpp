/*
 * Client side of the rule helper, from request to user-facing failure text.
 * QivApiClient::rule_helper sends one stripped text and maps its request failures to the helper's
 * own error codes. request_rule_helper_with_retry calls it once and, after a failure whose code is
 * in the retry set, pauses and calls it exactly once more. rule_helper_failure_info turns any
 * error from these calls, or a RuleSyncError from the answer check, into a code, reason, advice
 * and retry flag. The texts come from one table keyed by error code, so a new helper code needs
 * its own row there.
 */
#include "qiv_api_auth/rule_helper.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "qiv_api_auth/rule_cloud.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace qiv_api_auth {

using qiv::Json;

namespace {

// The rule helper's own error for a failed request, or none to pass it unchanged.
std::optional<QivApiError> helper_error(const QivApiError& e) {
  // Checks run in order and the first match wins. A 401 or a token-invalid code becomes
  // AUTH_EXPIRED before any other status is looked at. 429, 502 and 503 get their own codes, and
  // any other status of 500 or more becomes QIV_SERVER_ERROR with that status kept (500 stays
  // 500). Only errors below 500 reach the timeout and unreachable checks, which carry status 0.
  // Everything else passes through unchanged.
  const int status = e.http_status();
  if (status == 401 || e.code() == errors::TOKEN_INVALID.code) return QivApiError(errors::AUTH_EXPIRED, 401);
  if (status == 429) return QivApiError(errors::RULE_HELPER_RATE_LIMIT, 429);
  if (status == 502) return QivApiError(errors::RULE_HELPER_BAD_RESPONSE, 502);
  if (status == 503) return QivApiError(errors::RULE_HELPER_UNAVAILABLE, 503);
  if (status >= 500) return QivApiError(errors::QIV_SERVER_ERROR, status);
  if (e.code() == errors::API_TIMEOUT.code) return QivApiError(errors::RULE_HELPER_TIMEOUT, 0);
  if (e.code() == errors::API_UNREACHABLE_CODE) return QivApiError(errors::QIV_API_UNREACHABLE, 0);
  return std::nullopt;
}

void default_sleep(double seconds) {
  // The delay is rounded to the nearest millisecond: 1.0 becomes 1000 ms, and 0.0004 becomes 0.
  qiv::default_clock().sleep_for(std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0))));
}

// A given retry_codes list replaces the default set entirely. If that list is empty, no code is
// retried.
bool in_retry_set(const std::string& code, const RuleHelperRetryOptions& options) {
  if (options.retry_codes) {
    const auto& codes = *options.retry_codes;
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  return std::find(RULE_HELPER_RETRY_CODES.begin(), RULE_HELPER_RETRY_CODES.end(), code) !=
         RULE_HELPER_RETRY_CODES.end();
}

struct FailureRow {
  std::string_view code;
  std::string_view reason;  // empty: the error's own message
  std::string_view advice;
  bool retryable;
};

// rule_helper_failure_info looks rows up by code. Only RULE_VALIDATION_ERROR has an empty reason,
// so it shows the error's own message. The retryable flag is only what the user is told:
// QIV_SERVER_ERROR, for example, is marked not retryable.
constexpr FailureRow kFailureRows[] = {
    {"RULE_HELPER_TIMEOUT", "请求规则解释服务超时。", "请检查网络后重新尝试。", true},
    {"QIV_API_UNREACHABLE", "无法连接 QIV 服务器。", "请检查网络连接后重新尝试。", true},
    {"AUTH_EXPIRED", "登录状态已失效，请重新登录。", "请重新登录 QIV 后再解释规则。", false},
    {"RULE_HELPER_RATE_LIMIT", "规则解释请求过于频繁，请稍后再试。", "请稍候片刻后重新解释。", false},
    {"RULE_HELPER_BAD_RESPONSE", "AI 返回的规则格式异常，请重新解释一次。", "请重新提交同一规则；若持续发生，请稍后再试。",
     true},
    {"RULE_HELPER_UNAVAILABLE", "规则解释服务暂时不可用，请稍后重试。", "请稍后重新解释。", true},
    {"QIV_SERVER_ERROR", "QIV 服务器处理规则时发生错误，请稍后重试。", "请稍后重新解释。", false},
    {"RULE_VALIDATION_ERROR", "", "请根据提示补充或修改规则后重新解释。", false},
};

}  // namespace

Json QivApiClient::rule_helper(const std::string& token, std::string_view natural_text) const {
  RequestOptions options;
  options.token = token;
  // The text is stripped only in the payload; the caller's text is left as given.
  options.payload = Json{{"text", qiv::text::strip(natural_text)}};
  try {
    return _request("POST", "/api/v1/rule-helper", options);
  } catch (const QivApiError& e) {
    // A translated error is thrown as a new QivApiError. An error without a translation is
    // rethrown as is.
    if (std::optional<QivApiError> translated = helper_error(e)) throw *translated;
    throw;
  }
}

Json request_rule_helper_with_retry(const QivApiClient& client, const std::string& token,
                                    std::string_view natural_text, const RuleHelperRetryOptions& options) {
  try {
    return client.rule_helper(token, natural_text);
  } catch (const QivApiError& e) {
    // Codes outside the retry set, and any exception that is not a QivApiError, leave at once.
    // Only codes in the set fall through to the pause.
    if (!in_retry_set(e.code(), options)) throw;
  }
  // NaN and negative delays become 0 (for example, -2 gives 0), while 1.5 stays 1.5.
  const double delay = std::isnan(options.retry_delay_seconds) ? 0.0 : std::max(0.0, options.retry_delay_seconds);
  if (options.sleeper) {
    options.sleeper(delay);
  } else {
    default_sleep(delay);
  }
  // This call sits outside any try, so its failure reaches the caller unchanged and there is never
  // a third attempt.
  return client.rule_helper(token, natural_text);
}

RuleHelperFailureInfo rule_helper_failure_info(const std::exception& error) {
  if (const auto* api = dynamic_cast<const QivApiError*>(&error)) {
    for (const FailureRow& row : kFailureRows) {
      if (api->code() != row.code) continue;
      // A QivApiError whose code has no row here falls through the loop. Since it is not a
      // RuleSyncError either, it ends at the generic RULE_HELPER_ERROR.
      return RuleHelperFailureInfo{std::string(row.code), row.reason.empty() ? api->message() : std::string(row.reason),
                                   std::string(row.advice), row.retryable};
    }
  }
  // A RuleSyncError carries the local check's reason. An empty what() falls back to
  // RULE_VALIDATION_MESSAGE.
  if (dynamic_cast<const RuleSyncError*>(&error)) {
    std::string reason = error.what();
    if (reason.empty()) reason = std::string(RULE_VALIDATION_MESSAGE);
    return RuleHelperFailureInfo{"RULE_VALIDATION_ERROR", reason, "请根据本地校验提示修改规则后重新解释。", false};
  }
  return RuleHelperFailureInfo{"RULE_HELPER_ERROR", "规则解释未能完成。", "请稍后重新尝试。", false};
}

RuleHelperFailureInfo rule_helper_failure_info(const std::exception_ptr& error) {
  try {
    // A null pointer skips the rethrow, and a thrown non-std exception is caught by the catch-all;
    // both reach the generic answer below.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return rule_helper_failure_info(e);
  } catch (...) {
  }
  // An empty runtime_error is neither a QivApiError nor a RuleSyncError, so this always yields
  // RULE_HELPER_ERROR.
  return rule_helper_failure_info(std::runtime_error(""));
}

}  // namespace qiv_api_auth
