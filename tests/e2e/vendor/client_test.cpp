// The vendor client against the simulator over real TLS: account endpoints, the
// request layout, every failure row, reply limits and time-outs.
#include <gtest/gtest.h>

#include <thread>

#include "vendor_fixture.hpp"

namespace qiv_api_auth::test {
namespace {

using qiv::Json;
using qiv::test::SimProcess;

// The headers the simulator recorded for one request, keyed by name.
Json header_map(const Json& request) { return request["headers"]; }

TEST_F(VendorSimTest, AccountEndpointsWorkEndToEnd) {
  QivApiClient c = client();
  EXPECT_EQ(c.health(), Json({{"status", "ok"}}));
  EXPECT_EQ(c.version()["version"], "1.4.0");

  // Spaces around the username are trimmed before sending, so the login still succeeds.
  Json login = c.login(std::string("  ") + kUser + " ", kPassword);
  const std::string token = login["access_token"];
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(login["user"]["username"], kUser);
  EXPECT_EQ(login["user"]["account_id"], "acct-42");

  Json me = c.me(token);
  EXPECT_EQ(me["user"]["id"], 42);
  EXPECT_EQ(c.logout(token), Json({{"ok", true}}));

  // After logout the same token is rejected as TOKEN_INVALID with status 401.
  QivApiError after = api_error_of([&] { c.me(token); });
  EXPECT_EQ(after.code(), "TOKEN_INVALID");
  EXPECT_EQ(after.http_status(), 401);
}

TEST_F(VendorSimTest, RequestsCarryTheFixedHeadersAndBodies) {
  // A user whose password has spaces on both sides shows that the name is trimmed while the
  // password is sent exactly as given.
  sim.control_post("/state", Json{{"users", {{"spaced", {{"password", " pw "}, {"id", 7}, {"account_id", "a7"}}}}}});
  QivApiClient c = client();
  const std::string token = c.login(" spaced ", " pw ")["access_token"];
  c.me(token);
  c.logout(token);
  // The 80-character client version is sent cut to 64 characters. The lower-case "post" and the
  // doubled slash still reach /health, which refuses POST with 405.
  RequestOptions with_version;
  with_version.client_version = std::string(80, 'v');
  with_version.payload = Json::object();
  QivApiError not_allowed = api_error_of([&] { c._request("post", "//health", with_version); });
  EXPECT_EQ(not_allowed.code(), "API_REQUEST_FAILED");
  EXPECT_EQ(not_allowed.http_status(), 405);

  Json log = sim.requests();
  // Exactly four requests: login, me, logout and the custom one, with nothing retried and nothing
  // extra.
  ASSERT_EQ(log.size(), 4u);
  Json login = log[0], me = log[1], logout = log[2], custom = log[3];

  EXPECT_EQ(login["method"], "POST");
  EXPECT_EQ(login["path"], "/api/auth/login");
  EXPECT_EQ(login["body"], R"({"username":"spaced","password":" pw "})") << "name trimmed, password exact";
  // All three account calls carry the same fixed headers, and none carries a support header unless
  // one is given.
  for (const Json& r : {login, me, logout}) {
    Json h = header_map(r);
    EXPECT_EQ(h["Accept"], "application/json");
    EXPECT_EQ(h["User-Agent"], "QIV-PC-Mobile/3.7.0");
    EXPECT_EQ(h["X-Client-Version"], "QIV-PC-Mobile/3.7.0");
    EXPECT_FALSE(h.contains("X-Support-Session"));
  }
  EXPECT_EQ(header_map(login)["Content-Type"], "application/json; charset=utf-8");
  EXPECT_FALSE(header_map(login).contains("Authorization"));
  EXPECT_EQ(header_map(me)["Authorization"], "Bearer " + token);
  EXPECT_FALSE(header_map(me).contains("Content-Type"));
  EXPECT_EQ(me["method"], "GET");
  EXPECT_EQ(logout["method"], "POST");
  // Logout posts no body at all: Content-Length 0 and no Content-Type.
  EXPECT_EQ(logout["body"], "");
  EXPECT_EQ(header_map(logout)["Content-Length"], "0");
  EXPECT_FALSE(header_map(logout).contains("Content-Type"));

  EXPECT_EQ(custom["method"], "POST");
  EXPECT_EQ(custom["path"], "/health") << "leading slashes are dropped";
  EXPECT_EQ(custom["body"], "{}");
  EXPECT_EQ(header_map(custom)["Content-Type"], "application/json; charset=utf-8");
  EXPECT_EQ(header_map(custom)["X-Client-Version"], std::string(64, 'v'));
}

TEST_F(VendorSimTest, SupportTokenAndEncodedPathsTravelAsGiven) {
  RequestOptions options;
  options.support_token = "support-tok";
  options.payload = Json{{"text", "滚球 65分钟"}};
  // The encoded path reaches the server unchanged. The query is recorded apart from the path, with
  // '+' read as a space.
  QivApiError e = api_error_of([&] { client()._request("POST", "/api/x/a%2Fb%20c?product=p&category=a+b", options); });
  EXPECT_EQ(e.code(), "API_NOT_FOUND");
  Json r = sim.requests()[0];
  EXPECT_EQ(r["path"], "/api/x/a%2Fb%20c");
  EXPECT_EQ(r["query"]["category"], "a b");
  EXPECT_EQ(r["headers"]["X-Support-Session"], "support-tok");
  EXPECT_EQ(r["body"], R"({"text":"滚球 65分钟"})") << "non-ASCII kept as UTF-8";
}

TEST(QivApiClientConstruction, BaseUrlMustBeHttpsWithAHost) {
  qiv::test::ensure_qt_application();
  qiv::test::PackagedLayout layout(qiv::test::cert_path("ca.crt"));
  // Trailing slashes are trimmed, the letter case is kept and the timeout is stored as given.
  EXPECT_EQ(QivApiClient("https://qiv-vendor.test/").base_url(), "https://qiv-vendor.test");
  EXPECT_EQ(QivApiClient("https://qiv-vendor.test:8443///").base_url(), "https://qiv-vendor.test:8443");
  EXPECT_EQ(QivApiClient("HTTPS://QIV-vendor.test").base_url(), "HTTPS://QIV-vendor.test");
  EXPECT_EQ(QivApiClient("https://h", 3.5).timeout(), 3.5);
  // Each of these is rejected: a wrong scheme, an empty string, no host, or no scheme. Every
  // rejection throws invalid_argument with the same message.
  for (const char* bad : {"http://qiv-vendor.test", "", "https://", "https:///path", "ftp://x", "qiv-vendor.test"}) {
    try {
      QivApiClient c(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "QIV API Base URL 必须使用 HTTPS。") << bad;
    }
  }
  EXPECT_EQ(QivApiClient().base_url(), api_base_url());
}

TEST_F(VendorSimTest, BaseUrlInAnyLetterCaseReachesTheService) {
  // An upper-case scheme and host still connect to the simulator.
  QivApiClient c("HTTPS://LOCALHOST:" + std::to_string(sim.https_port()) + "/", 5.0);
  EXPECT_EQ(c.health(), Json({{"status", "ok"}}));
}

struct FailureCase {
  std::string name;
  Json fault;           // queued before the call (null: none)
  std::string call;     // "health", "login", "login_bad", "me_bad", "get404", "post422"
  std::string code;
  std::string message;
  int status;
};

TEST_F(VendorSimTest, EveryServiceFailureMapsToItsRow) {
  sim.control_post("/state", Json{{"users",
                                   {{"off", {{"password", "p"}, {"id", 1}, {"account_id", "a1"}, {"status", "disabled"}}},
                                    {"nope", {{"password", "p"}, {"id", 2}, {"account_id", "a2"}, {"status", "forbidden"}}},
                                    {"twin", {{"password", "p"}, {"id", 3}, {"account_id", "a3"}, {"status", "conflict"}}}}}});
  // Each row is one call and the error it must give: the code, the user message and the HTTP
  // status. The row name is printed on any mismatch.
  const std::vector<FailureCase> cases = {
      {"wrong password", nullptr, "login_bad", "INVALID_CREDENTIALS", "账号或密码错误。", 401},
      {"disabled account", nullptr, "login_off", "ACCOUNT_DISABLED", "账号已停用，请联系管理员。", 403},
      {"forbidden account", nullptr, "login_nope", "AUTH_FORBIDDEN", "当前账号无权使用 QIV。", 403},
      {"name conflict", nullptr, "login_twin", "ACCOUNT_NAME_CONFLICT", "该账号需要人工确认，请联系 QIV 客服。", 409},
      {"rejected token", nullptr, "me_bad", "TOKEN_INVALID", "登录状态已失效，请重新登录。", 401},
      {"unknown endpoint", nullptr, "get404", "API_NOT_FOUND", "QIV API 接口不存在或尚未启用。", 404},
      {"malformed login", nullptr, "post422", "API_REQUEST_FAILED", "QIV API 请求失败。", 422},
      {"server error", Json{{"kind", "status"}, {"status", 500}}, "health", "API_SERVER_ERROR", "QIV API 服务暂时不可用。", 500},
      {"unavailable", Json{{"kind", "status"}, {"status", 503}}, "health", "API_SERVER_ERROR", "QIV API 服务暂时不可用。", 503},
      {"429", Json{{"kind", "status"}, {"status", 429}}, "health", "API_REQUEST_FAILED", "QIV API 请求失败。", 429},
      {"401 on login", Json{{"kind", "status"}, {"status", 401}, {"body", ""}}, "login", "INVALID_CREDENTIALS", "账号或密码错误。", 401},
      {"401 naming the password", Json{{"kind", "raw"}, {"status", 401}, {"body", R"({"message":"Password expired"})"}},
       "me_bad", "INVALID_CREDENTIALS", "账号或密码错误。", 401},
      {"401 with invalid UTF-8", Json{{"kind", "bytes"}, {"status", 401}, {"hex", "7b2264657461696c223a2270617373776f7264ff227d"}},
       "me_bad", "INVALID_CREDENTIALS", "账号或密码错误。", 401},
      {"403 non-JSON", Json{{"kind", "raw"}, {"status", 403}, {"body", "<html>account disabled</html>"}}, "health",
       "AUTH_FORBIDDEN", "当前账号无权使用 QIV。", 403},
      {"403 plain text", Json{{"kind", "raw"}, {"status", 403}, {"body", "\"Account Disabled\""}}, "health",
       "ACCOUNT_DISABLED", "账号已停用，请联系管理员。", 403},
      {"oversized error body", Json{{"kind", "oversize"}, {"status", 502}, {"size", 3 * 1024 * 1024}}, "health",
       "API_SERVER_ERROR", "QIV API 服务暂时不可用。", 502},
      {"redirect", Json{{"kind", "redirect"}, {"status", 302}}, "health", "API_REQUEST_FAILED", "QIV API 请求失败。", 302},
      {"oversized reply", Json{{"kind", "oversize"}, {"size", MAX_RESPONSE_BYTES + 1}}, "health", "API_RESPONSE_INVALID",
       "QIV API 返回内容过大。", 200},
      {"invalid UTF-8 reply", Json{{"kind", "bytes"}, {"hex", "22ff22"}}, "health", "API_RESPONSE_INVALID",
       "QIV API 返回了无效数据。", 200},
      {"non-JSON reply", Json{{"kind", "raw"}, {"body", "<html>ok</html>"}}, "health", "API_RESPONSE_INVALID",
       "QIV API 返回了无效数据。", 200},
      {"reply nested 100,000 deep",
       Json{{"kind", "raw"}, {"body", std::string(100000, '[') + std::string(100000, ']')}}, "health",
       "API_RESPONSE_INVALID", "QIV API 返回了无效数据。", 200},
      {"byte-order mark", Json{{"kind", "bytes"}, {"hex", "efbbbf7b7d"}}, "health", "API_RESPONSE_INVALID",
       "QIV API 返回了无效数据。", 200},
      {"blank reply", Json{{"kind", "raw"}, {"status", 201}, {"body", "  "}}, "health", "API_RESPONSE_INVALID",
       "QIV API 返回了无效数据。", 201},
      {"nested 100000 deep", Json{{"kind", "raw"}, {"body", std::string(100000, '[') + std::string(100000, ']')}},
       "health", "API_RESPONSE_INVALID", "QIV API 返回了无效数据。", 200},
  };
  QivApiClient c = client();
  for (const auto& fc : cases) {
    // Faults are cleared first, so a fault queued for one row cannot affect the next.
    sim.control_post("/faults/clear");
    if (!fc.fault.is_null()) sim.add_fault(fc.fault);
    QivApiError e = api_error_of([&] {
      if (fc.call == "health") c.health();
      if (fc.call == "login") c.login(kUser, kPassword);
      if (fc.call == "login_bad") c.login(kUser, "wrong");
      if (fc.call == "login_off") c.login("off", "p");
      if (fc.call == "login_nope") c.login("nope", "p");
      if (fc.call == "login_twin") c.login("twin", "p");
      if (fc.call == "me_bad") c.me("not-a-token");
      if (fc.call == "get404") c._request("GET", "/api/missing");
      if (fc.call == "post422") {
        RequestOptions empty_body;
        empty_body.payload = Json::object();
        c._request("POST", "/api/auth/login", empty_body);
      }
    });
    EXPECT_EQ(e.code(), fc.code) << fc.name;
    EXPECT_EQ(e.message(), fc.message) << fc.name;
    EXPECT_EQ(e.http_status(), fc.status) << fc.name;
  }
}

TEST_F(VendorSimTest, RedirectsAreNeverFollowed) {
  // The redirect points at a live simulator endpoint. Only one request is logged, so the client
  // never followed it and never carried the token to the target.
  const std::string elsewhere = sim_url(sim) + "/health";
  sim.add_fault(Json{{"kind", "redirect"}, {"status", 307}, {"location", elsewhere}});
  QivApiError e = api_error_of([&] { client().me("tok-secret-value"); });
  EXPECT_EQ(e.code(), "API_REQUEST_FAILED");
  EXPECT_EQ(e.http_status(), 307);
  Json log = sim.requests();
  ASSERT_EQ(log.size(), 1u) << "the redirect target was requested: " << log.dump();
  EXPECT_EQ(log[0]["path"], "/api/auth/me");
}

TEST_F(VendorSimTest, SuccessfulRepliesOfEveryJsonKind) {
  struct Case {
    Json fault;
    Json expected;
  };
  // Two quotes plus MAX_RESPONSE_BYTES - 2 letters give exactly MAX_RESPONSE_BYTES bytes, the
  // largest reply that is still accepted.
  const std::string exact = "\"" + std::string(MAX_RESPONSE_BYTES - 2, 'a') + "\"";
  const std::vector<Case> cases = {
      {Json{{"kind", "raw"}, {"status", 204}, {"body", ""}}, Json::object()},
      {Json{{"kind", "raw"}, {"body", "[1,\"二\"]"}}, Json::array({1, "二"})},
      {Json{{"kind", "raw"}, {"body", "null"}}, Json()},
      {Json{{"kind", "raw"}, {"body", " 7 "}}, Json(7)},
      {Json{{"kind", "oversize"}, {"size", MAX_RESPONSE_BYTES}}, Json(std::string(MAX_RESPONSE_BYTES - 2, 'a'))},
  };
  QivApiClient c = client();
  for (const auto& tc : cases) {
    sim.add_fault(tc.fault);
    EXPECT_EQ(c.health(), tc.expected) << tc.fault.dump().substr(0, 80);
  }
}

TEST_F(VendorSimTest, DeeplyNestedErrorBodyIsHandled) {
  // 150,000 nested objects with "password" at the bottom. The result is the plain 401 answer for
  // me, so nesting that deep is not searched.
  const int depth = 150000;
  std::string body;
  for (int i = 0; i < depth; ++i) body += "{\"detail\":";
  body += "\"password\"";
  body += std::string(depth, '}');
  sim.add_fault(Json{{"kind", "raw"}, {"status", 401}, {"body", body}});
  QivApiError e = api_error_of([&] { client().me("t"); });
  EXPECT_EQ(e.code(), "TOKEN_INVALID") << "a message that deep is not searched for";
}

TEST_F(VendorSimTest, TimeOutsBoundEachWaitNotTheWholeExchange) {
  // The reply hangs for 5 s against a 0.8 s timeout. It must fail as API_TIMEOUT with status 0
  // well within 4 s.
  sim.add_fault(Json{{"kind", "hang"}, {"seconds", 5}});
  auto start = std::chrono::steady_clock::now();
  QivApiError e = api_error_of([&] { client(0.8).health(); });
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(e.code(), "API_TIMEOUT");
  EXPECT_EQ(e.message(), "QIV API 请求超时，请检查网络后重试。");
  EXPECT_EQ(e.http_status(), 0);
  EXPECT_LT(took, std::chrono::seconds(4));

  // A 0.3 s delay fits inside a 1.5 s timeout, so the call succeeds.
  sim.add_fault(Json{{"kind", "delay"}, {"seconds", 0.3}});
  EXPECT_EQ(client(1.5).health()["status"], "ok");
}

TEST_F(VendorSimTest, ConnectionFailuresAreUnreachable) {
  // The connection is reset, yet only one request is logged, and the error has status 0.
  sim.add_fault(Json{{"kind", "reset"}});
  QivApiError reset = api_error_of([&] { client().health(); });
  EXPECT_EQ(sim.requests().size(), 1u) << "a dropped request is never sent again";
  EXPECT_EQ(reset.code(), "API_UNREACHABLE");
  EXPECT_EQ(reset.http_status(), 0);

  // A free port has no listener, so the connection is refused. The message names the exception
  // type.
  QivApiClient nowhere("https://localhost:" + std::to_string(qiv::test::free_port()), 3.0);
  QivApiError refused = api_error_of([&] { nowhere.health(); });
  EXPECT_EQ(refused.code(), "API_UNREACHABLE");
  EXPECT_EQ(refused.message(), "无法连接 QIV API，请检查网络后重试（ConnectionRefusedError）。");
  EXPECT_EQ(refused.http_status(), 0);

  // .invalid is a reserved top-level name that never resolves, so the host cannot be reached.
  QivApiClient unknown_host("https://no-such-host.invalid", 3.0);
  EXPECT_EQ(api_error_of([&] { unknown_host.health(); }).code(), "API_UNREACHABLE");
}

TEST_F(VendorSimTest, UsableFromPlainThreadsAtOnce) {
  // One client is shared by 6 threads running 5 rounds each. All 30 login, me and health rounds
  // must succeed.
  QivApiClient c = client();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        try {
          const std::string token = c.login(kUser, kPassword)["access_token"];
          if (c.me(token)["user"]["username"] == kUser && c.health()["status"] == "ok") ++ok;
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 30);
}

}  // namespace
}  // namespace qiv_api_auth::test
