/*
 * Builds QivApiError values and classifies them. Both public constructors funnel into the private
 * pair constructor after normalise, so code(), message() and what() always agree and are never
 * empty. _translate_error picks a row from the HTTP status and from the server's text found by
 * _message_text. The two is_*_auth_error tests compare the stripped, upper-cased code against the
 * fixed tables.
 */
#include "qiv_api_auth/errors.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace qiv_api_auth {

namespace {

constexpr size_t kMessageTextLimit = 500;  // code points
// A reply body may nest objects as deep as its bytes allow; the search for a message
// goes no deeper than any real error body does, so it can never exhaust the stack.
constexpr int kMessageSearchDepth = 32;

std::pair<std::string, std::string> normalise(std::string code, std::string message) {
  // For example, QivApiError("", "", 500) keeps status 500 but takes both its code and its message
  // from API_ERROR.
  if (code.empty()) code = std::string(errors::API_ERROR.code);
  if (message.empty()) message = std::string(errors::API_ERROR.message);
  return {std::move(code), std::move(message)};
}

std::string normalised_code(const std::exception& error, const QivApiError*& api) {
  // api is null for any other exception, and callers then answer false; the code is stripped and
  // upper-cased so " api_timeout " still matches.
  api = dynamic_cast<const QivApiError*>(&error);
  if (!api) return {};
  return qiv::text::upper(qiv::text::strip(api->code()));
}

template <size_t N>
bool member(const std::array<std::string_view, N>& set, const std::string& code) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

std::string message_text_at(const qiv::Json& payload, int depth) {
  if (payload.is_object()) {
    // Depth counts nested objects only; at 32 the search gives up and answers empty.
    if (depth >= kMessageSearchDepth) return {};
    // Keys are tried in this order; a blank string, or a nested object without a message, falls
    // through to the next key, so {"detail":"","message":"x"} yields "x".
    for (const char* key : {"detail", "message", "error", "reason"}) {
      auto it = payload.find(key);
      if (it == payload.end()) continue;
      if (it->is_string()) {
        std::string trimmed = qiv::text::strip(it->get_ref<const std::string&>());
        if (!trimmed.empty()) return qiv::text::slice(trimmed, 0, kMessageTextLimit);
      } else if (it->is_object()) {
        std::string nested = message_text_at(*it, depth + 1);
        if (!nested.empty()) return nested;
      }
    }
    return {};
  }
  if (payload.is_string()) {
    // A body that is just a JSON string is itself the message.
    return qiv::text::slice(qiv::text::strip(payload.get_ref<const std::string&>()), 0, kMessageTextLimit);
  }
  return {};
}

}  // namespace

QivApiError::QivApiError(std::string code, std::string message, int http_status)
    : QivApiError(normalise(std::move(code), std::move(message)), http_status) {}

QivApiError::QivApiError(const ApiErrorText& text, int http_status)
    : QivApiError(std::string(text.code), std::string(text.message), http_status) {}

QivApiError::QivApiError(std::pair<std::string, std::string> n, int http_status)
    : std::runtime_error(n.first + ": " + n.second),
      code_(std::move(n.first)),
      message_(std::move(n.second)),
      http_status_(http_status) {}

QivApiError unreachable_error(std::string_view kind_name) {
  return QivApiError(std::string(errors::API_UNREACHABLE_CODE),
                     "无法连接 QIV API，请检查网络后重试（" + std::string(kind_name) + "）。", 0);
}

bool is_transient_auth_error(const std::exception& error) {
  const QivApiError* api = nullptr;
  std::string code = normalised_code(error, api);
  if (!api) return false;
  if (member(TRANSIENT_AUTH_ERROR_CODES, code)) return true;
  // Any 5xx counts whatever its code, for example a QivApiError with an unlisted code and status
  // 503.
  return api->http_status() >= 500 && api->http_status() <= 599;
}

bool is_terminal_auth_error(const std::exception& error) {
  const QivApiError* api = nullptr;
  std::string code = normalised_code(error, api);
  return api && member(TERMINAL_AUTH_ERROR_CODES, code);
}

std::string _message_text(const qiv::Json& payload) { return message_text_at(payload, 0); }

QivApiError _translate_error(int status, std::string_view server_message, bool login) {
  std::string lowered = qiv::text::lower(qiv::text::strip(server_message));
  auto has = [&](std::string_view part) { return lowered.find(part) != std::string::npos; };
  // This is checked before the status, so this text wins for every status.
  if (has("account name conflict")) return QivApiError(errors::ACCOUNT_NAME_CONFLICT, status);
  if (status == 401) {
    // On the login call every 401 is wrong credentials; elsewhere only a message naming the
    // username or password is.
    if (login || has("username") || has("password")) return QivApiError(errors::INVALID_CREDENTIALS, status);
    return QivApiError(errors::TOKEN_INVALID, status);
  }
  if (status == 403) {
    return QivApiError(has("account disabled") ? errors::ACCOUNT_DISABLED : errors::AUTH_FORBIDDEN, status);
  }
  if (status == 404) return QivApiError(errors::API_NOT_FOUND, status);
  // Other statuses, including 3xx and any 4xx other than 401, 403 and 404, fall through to
  // API_REQUEST_FAILED.
  if (status >= 500) return QivApiError(errors::API_SERVER_ERROR, status);
  return QivApiError(errors::API_REQUEST_FAILED, status);
}

}  // namespace qiv_api_auth
