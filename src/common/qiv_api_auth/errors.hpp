#pragma once
// The one error kind of the vendor cloud client, the table of every code it produces
// with the Chinese text shown to the user, and the tests callers use to tell a
// temporary session failure from a final one.
#include <array>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_api_auth {

// A code with the fixed user message that goes with it.
struct ApiErrorText {
  std::string_view code;
  std::string_view message;
};

// Every code the client produces. API_UNREACHABLE is built by unreachable_error(),
// because its message names the kind of the connection failure.
namespace errors {
inline constexpr ApiErrorText API_ERROR{"API_ERROR", "QIV API 请求失败。"};
inline constexpr ApiErrorText ACCOUNT_NAME_CONFLICT{"ACCOUNT_NAME_CONFLICT", "该账号需要人工确认，请联系 QIV 客服。"};
inline constexpr ApiErrorText INVALID_CREDENTIALS{"INVALID_CREDENTIALS", "账号或密码错误。"};
inline constexpr ApiErrorText CREDENTIALS_MISSING{"INVALID_CREDENTIALS", "请输入账号和密码。"};
inline constexpr ApiErrorText TOKEN_INVALID{"TOKEN_INVALID", "登录状态已失效，请重新登录。"};
inline constexpr ApiErrorText ACCOUNT_DISABLED{"ACCOUNT_DISABLED", "账号已停用，请联系管理员。"};
inline constexpr ApiErrorText AUTH_FORBIDDEN{"AUTH_FORBIDDEN", "当前账号无权使用 QIV。"};
inline constexpr ApiErrorText API_NOT_FOUND{"API_NOT_FOUND", "QIV API 接口不存在或尚未启用。"};
inline constexpr ApiErrorText API_SERVER_ERROR{"API_SERVER_ERROR", "QIV API 服务暂时不可用。"};
inline constexpr ApiErrorText API_REQUEST_FAILED{"API_REQUEST_FAILED", "QIV API 请求失败。"};
inline constexpr ApiErrorText TLS_CA_UNAVAILABLE{"TLS_CA_UNAVAILABLE", "QIV HTTPS 根证书包缺失或不可读取，已安全阻止连接。"};
inline constexpr ApiErrorText API_TIMEOUT{"API_TIMEOUT", "QIV API 请求超时，请检查网络后重试。"};
inline constexpr std::string_view API_UNREACHABLE_CODE = "API_UNREACHABLE";
inline constexpr ApiErrorText RESPONSE_TOO_LARGE{"API_RESPONSE_INVALID", "QIV API 返回内容过大。"};
inline constexpr ApiErrorText RESPONSE_NOT_JSON{"API_RESPONSE_INVALID", "QIV API 返回了无效数据。"};
inline constexpr ApiErrorText LOGIN_RESPONSE_INVALID{"API_RESPONSE_INVALID", "QIV API 登录响应格式无效。"};
inline constexpr ApiErrorText LOGIN_RESPONSE_INCOMPLETE{"API_RESPONSE_INVALID", "QIV API 登录响应缺少 Token 或账号。"};
inline constexpr ApiErrorText LOGIN_RESPONSE_NO_ACCOUNT{"API_RESPONSE_INVALID", "QIV API 登录响应缺少稳定账号标识。"};
inline constexpr ApiErrorText SESSION_RESPONSE_NO_ACCOUNT{"API_RESPONSE_INVALID", "QIV API 登录状态缺少稳定账号标识。"};
inline constexpr ApiErrorText AUTH_REQUIRED{"AUTH_REQUIRED", "请先登录 QIV。"};
inline constexpr ApiErrorText AUTH_EXPIRED{"AUTH_EXPIRED", "登录状态已失效，请重新登录。"};
inline constexpr ApiErrorText RULE_HELPER_RATE_LIMIT{"RULE_HELPER_RATE_LIMIT", "规则解释请求过于频繁，请稍后再试。"};
inline constexpr ApiErrorText RULE_HELPER_BAD_RESPONSE{"RULE_HELPER_BAD_RESPONSE", "AI 返回的规则格式异常，请重新解释一次。"};
inline constexpr ApiErrorText RULE_HELPER_UNAVAILABLE{"RULE_HELPER_UNAVAILABLE", "规则解释服务暂时不可用，请稍后重试。"};
inline constexpr ApiErrorText QIV_SERVER_ERROR{"QIV_SERVER_ERROR", "QIV 服务器处理规则时发生错误，请稍后重试。"};
inline constexpr ApiErrorText RULE_HELPER_TIMEOUT{"RULE_HELPER_TIMEOUT", "规则解释超时，请检查网络后重试。"};
inline constexpr ApiErrorText QIV_API_UNREACHABLE{"QIV_API_UNREACHABLE", "无法连接 QIV 服务器，请检查网络后重试。"};
inline constexpr ApiErrorText RULE_VALIDATION_ERROR{"RULE_VALIDATION_ERROR", "规则解释结果不完整或格式无效。"};
}  // namespace errors

inline constexpr std::array<std::string_view, 6> TRANSIENT_AUTH_ERROR_CODES{
    "CONNECTION_ERROR", "DNS_ERROR", "API_SERVER_ERROR", "API_UNREACHABLE", "API_TIMEOUT", "SERVICE_UNAVAILABLE"};
inline constexpr std::array<std::string_view, 3> TERMINAL_AUTH_ERROR_CODES{"AUTH_FORBIDDEN", "TOKEN_INVALID",
                                                                           "ACCOUNT_DISABLED"};

// Every failure of a vendor call. what() is the code, ": " and the message; the
// message is fixed Chinese text meant to be shown as it is and never holds anything
// the server or the user sent. http_status is 0 when no HTTP reply was received.
class QivApiError : public std::runtime_error {
 public:
  QivApiError(std::string code, std::string message, int http_status = 0);
  explicit QivApiError(const ApiErrorText& text, int http_status = 0);

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  int http_status() const { return http_status_; }

 private:
  QivApiError(std::pair<std::string, std::string> normalised, int http_status);
  std::string code_;
  std::string message_;
  int http_status_;
};

// API_UNREACHABLE with the short name of the failure's kind inside the message.
QivApiError unreachable_error(std::string_view kind_name);

// A session check that failed this way may succeed later (keep the session, retry).
bool is_transient_auth_error(const std::exception& error);
// The service refused the account or its token for good.
bool is_terminal_auth_error(const std::exception& error);

// The server's own message in an error body ("detail", "message", "error", "reason",
// searched depth-first through nested objects). Only used to pick an error row; it
// is never shown or logged.
std::string _message_text(const qiv::Json& payload);

// The error for one HTTP error status; `login` marks the login request.
QivApiError _translate_error(int status, std::string_view server_message, bool login = false);

}  // namespace qiv_api_auth
