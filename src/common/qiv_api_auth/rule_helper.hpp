#pragma once
// The rule helper on the client side up to its raw answer: the request wrapper that
// asks at most twice, and the user texts of every failure. The answer itself is
// checked by validate_rule_helper_result (rule_helper_result.hpp). The request is
// QivApiClient::rule_helper.
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_api_auth/client.hpp"
#include "util/json_file.hpp"

namespace qiv_api_auth {

// The message of an answer that is incomplete or malformed (RULE_VALIDATION_ERROR).
inline constexpr std::string_view RULE_VALIDATION_MESSAGE = "规则解释结果不完整或格式无效。";

// Codes the retry wrapper asks again for by default.
inline constexpr std::array<std::string_view, 4> RULE_HELPER_RETRY_CODES{
    "QIV_API_UNREACHABLE", "RULE_HELPER_TIMEOUT", "RULE_HELPER_BAD_RESPONSE", "RULE_HELPER_UNAVAILABLE"};

// Blocks for the given number of seconds.
using Sleeper = std::function<void(double seconds)>;

struct RuleHelperRetryOptions {
  double retry_delay_seconds = 1.0;                      // a negative delay counts as 0
  Sleeper sleeper;                                       // null: the default clock's sleep
  std::optional<std::vector<std::string>> retry_codes;  // none: RULE_HELPER_RETRY_CODES
};

// One rule-helper request, and a second one after a pause when the first failed with
// a code of the retry set. Never a third. Returns the answer of the request that
// succeeded, raises the last failure.
qiv::Json request_rule_helper_with_retry(const QivApiClient& client, const std::string& token,
                                         std::string_view natural_text, const RuleHelperRetryOptions& options = {});

// What the user reads about one failed rule-helper exchange.
struct RuleHelperFailureInfo {
  std::string code;
  std::string reason;  // what went wrong
  std::string advice;  // what to do
  bool retryable = false;
};

// Texts for any error; never throws. Unknown errors give "RULE_HELPER_ERROR".
RuleHelperFailureInfo rule_helper_failure_info(const std::exception& error);
RuleHelperFailureInfo rule_helper_failure_info(const std::exception_ptr& error);

}  // namespace qiv_api_auth
