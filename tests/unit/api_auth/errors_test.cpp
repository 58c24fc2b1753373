// The vendor error model: construction defaults, the transient/terminal tests, the
// translation of HTTP error statuses and the search for a server message.
#include "qiv_api_auth/errors.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qiv_api_auth {
namespace {

using qiv::Json;

// Only empty texts are replaced by the defaults; status 0 is kept as given.
TEST(QivApiError, EmptyCodeAndMessageTakeTheDefaults) {
  QivApiError e("", "", 0);
  EXPECT_EQ(e.code(), "API_ERROR");
  EXPECT_EQ(e.message(), "QIV API 请求失败。");
  EXPECT_EQ(e.http_status(), 0);
  EXPECT_STREQ(e.what(), "API_ERROR: QIV API 请求失败。");
}

// A predefined error brings its own message; unreachable_error puts the exception name in
// full-width parentheses and has no HTTP status.
TEST(QivApiError, TextFormIsCodeColonMessage) {
  QivApiError e(errors::TOKEN_INVALID, 401);
  EXPECT_STREQ(e.what(), "TOKEN_INVALID: 登录状态已失效，请重新登录。");
  EXPECT_EQ(e.http_status(), 401);
  QivApiError u = unreachable_error("ConnectionRefusedError");
  EXPECT_EQ(u.code(), "API_UNREACHABLE");
  EXPECT_EQ(u.message(), "无法连接 QIV API，请检查网络后重试（ConnectionRefusedError）。");
  EXPECT_EQ(u.http_status(), 0);
}

struct Classification {
  std::string code;
  int status;
  bool transient;
  bool terminal;
};

// Codes are matched after trimming and case folding, unlike _terminal_auth_status, while code()
// still returns the raw text. Transient holds for the listed network codes or a status from 500 to
// 599: API_ERROR at 599 is transient, at 600 or 499 it is not. The two tests are independent, so
// TOKEN_INVALID at 503 counts as both.
TEST(QivApiError, TransientAndTerminalFollowCodeThenStatus) {
  const Classification cases[] = {
      {" api_timeout ", 0, true, false},
      {"API_UNREACHABLE", 0, true, false},
      {"API_SERVER_ERROR", 503, true, false},
      {"CONNECTION_ERROR", 0, true, false},
      {"DNS_ERROR", 0, true, false},
      {"SERVICE_UNAVAILABLE", 0, true, false},
      {"token_invalid", 401, false, true},
      {"TOKEN_INVALID", 503, true, true},
      {"AUTH_FORBIDDEN", 403, false, true},
      {"ACCOUNT_DISABLED", 403, false, true},
      {"API_NOT_FOUND", 600, false, false},
      {"API_NOT_FOUND", 404, false, false},
      {"ACCOUNT_NAME_CONFLICT", 500, true, false},
      {"ACCOUNT_NAME_CONFLICT", 409, false, false},
      {"INVALID_CREDENTIALS", 401, false, false},
      {"AUTH_REQUIRED", 401, false, false},
      {"RULE_HELPER_BAD_RESPONSE", 502, true, false},
      {"RULE_HELPER_TIMEOUT", 0, false, false},
      {"API_ERROR", 599, true, false},
      {"API_ERROR", 499, false, false},
  };
  for (const auto& c : cases) {
    QivApiError e(c.code, "x", c.status);
    EXPECT_EQ(is_transient_auth_error(e), c.transient) << c.code << " " << c.status;
    EXPECT_EQ(is_terminal_auth_error(e), c.terminal) << c.code << " " << c.status;
    EXPECT_EQ(e.code(), c.code) << "the code keeps the text as given";
  }
  // Only QivApiError is classified; another exception whose text looks like a code is neither
  // transient nor terminal.
  std::runtime_error other("API_TIMEOUT");
  EXPECT_FALSE(is_transient_auth_error(other));
  EXPECT_FALSE(is_terminal_auth_error(other));
}

struct Translation {
  int status;
  std::string server_message;
  bool login;
  std::string code;
  std::string message;
};

// A conflict phrase, matched without regard to case, decides first, even at 500 or at a 401 login.
// A 401 is bad credentials on login or when the text names a password or user name, and an invalid
// token otherwise. At 403 only "account disabled" (trimmed) gives ACCOUNT_DISABLED. Statuses of
// 500 and above are server errors even with "password" in the text, and every other status,
// including 3xx and 1xx, is a plain request failure.
TEST(TranslateError, EveryStatusRow) {
  const Translation cases[] = {
      {409, "ACCOUNT Name Conflict detected", false, "ACCOUNT_NAME_CONFLICT", "该账号需要人工确认，请联系 QIV 客服。"},
      {500, "account name conflict", false, "ACCOUNT_NAME_CONFLICT", "该账号需要人工确认，请联系 QIV 客服。"},
      {401, "account name conflict", true, "ACCOUNT_NAME_CONFLICT", "该账号需要人工确认，请联系 QIV 客服。"},
      {401, "", true, "INVALID_CREDENTIALS", "账号或密码错误。"},
      {401, "", false, "TOKEN_INVALID", "登录状态已失效，请重新登录。"},
      {401, "Bad PASSWORD", false, "INVALID_CREDENTIALS", "账号或密码错误。"},
      {401, "unknown UserName", false, "INVALID_CREDENTIALS", "账号或密码错误。"},
      {401, "token expired", false, "TOKEN_INVALID", "登录状态已失效，请重新登录。"},
      {403, "  ACCOUNT DISABLED  ", false, "ACCOUNT_DISABLED", "账号已停用，请联系管理员。"},
      {403, "nope", false, "AUTH_FORBIDDEN", "当前账号无权使用 QIV。"},
      {403, "", true, "AUTH_FORBIDDEN", "当前账号无权使用 QIV。"},
      {404, "", false, "API_NOT_FOUND", "QIV API 接口不存在或尚未启用。"},
      {404, "", true, "API_NOT_FOUND", "QIV API 接口不存在或尚未启用。"},
      {500, "", false, "API_SERVER_ERROR", "QIV API 服务暂时不可用。"},
      {503, "password", false, "API_SERVER_ERROR", "QIV API 服务暂时不可用。"},
      {600, "", false, "API_SERVER_ERROR", "QIV API 服务暂时不可用。"},
      {400, "", false, "API_REQUEST_FAILED", "QIV API 请求失败。"},
      {402, "", false, "API_REQUEST_FAILED", "QIV API 请求失败。"},
      {405, "", false, "API_REQUEST_FAILED", "QIV API 请求失败。"},
      {429, "", false, "API_REQUEST_FAILED", "QIV API 请求失败。"},
      {499, "", false, "API_REQUEST_FAILED", "QIV API 请求失败。"},
      {302, "", false, "API_REQUEST_FAILED", "QIV API 请求失败。"},
      {199, "", false, "API_REQUEST_FAILED", "QIV API 请求失败。"},
  };
  for (const auto& c : cases) {
    QivApiError e = _translate_error(c.status, c.server_message, c.login);
    EXPECT_EQ(e.code(), c.code) << c.status << " " << c.server_message;
    EXPECT_EQ(e.message(), c.message) << c.status;
    EXPECT_EQ(e.http_status(), c.status);
    // find("") would match at position 0, so an empty server message is checked with a byte that
    // never occurs in these messages.
    EXPECT_EQ(std::string(e.what()).find(c.server_message.empty() ? "\x01" : c.server_message), std::string::npos)
        << "the server's text is never carried";
  }
}

// Known keys are searched in turn, descending into objects: blank texts, arrays, numbers, booleans
// and null are passed over, and a dead-end nested object falls back to a later key. A top-level
// array is not searched, while a bare string is itself the message. Text is trimmed, including
// U+3000, and cut to 500 code points, so 600 three-byte characters keep 1500 bytes.
TEST(MessageText, SearchesKnownKeysDepthFirst) {
  EXPECT_EQ(_message_text(Json::parse(R"({"detail":"  ","message":{"error":" inner "}})")), "inner");
  EXPECT_EQ(_message_text(Json::parse(R"({"detail":["x"],"error":"text"})")), "text");
  EXPECT_EQ(_message_text(Json::parse(R"({"reason":{"detail":""}})")), "");
  EXPECT_EQ(_message_text(Json::parse(R"({"detail":{"reason":{}},"reason":"last"})")), "last");
  EXPECT_EQ(_message_text(Json::parse(R"({"detail":5,"message":true,"error":null})")), "");
  EXPECT_EQ(_message_text(Json::parse(R"(["detail"])")), "");
  EXPECT_EQ(_message_text(Json(3)), "");
  EXPECT_EQ(_message_text(Json()), "");
  EXPECT_EQ(_message_text(Json("\u3000 全角空白 \u3000")), "全角空白");

  std::string long_text(600, 'x');
  EXPECT_EQ(_message_text(Json("  " + long_text + "  ")), std::string(500, 'x'));
  std::string cjk;
  for (int i = 0; i < 600; ++i) cjk += "错";
  EXPECT_EQ(_message_text(Json{{"detail", cjk}}).size(), 500u * 3) << "cut by code points, not bytes";
}

// The 200000-level body yields nothing rather than the nested text, while ten levels are still
// searched to the end.
TEST(MessageText, DeeplyNestedBodiesAreSearchedSafely) {
  // Built without recursion; a body this deep must neither overflow the stack nor hang.
  Json deep = "found";
  for (int i = 0; i < 200000; ++i) deep = Json{{"detail", std::move(deep)}};
  EXPECT_EQ(_message_text(deep), "");
  Json shallow = "found";
  for (int i = 0; i < 10; ++i) shallow = Json{{"message", std::move(shallow)}};
  EXPECT_EQ(_message_text(shallow), "found");
}

}  // namespace
}  // namespace qiv_api_auth
