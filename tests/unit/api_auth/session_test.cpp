// AuthManager on its own: reading login answers, and the session guard under many
// threads. The transport here is an in-memory stand-in (the real exchange is covered
// against the vendor simulator); the session store is the real protected storage.
#include "qiv_api_auth/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/packaged_layout.hpp"
#include "util/text.hpp"

namespace qiv_api_auth {
namespace {

using qiv::Json;

// One row of the login-answer table: the JSON text to parse, the expected error message, and for
// successes the four session fields it must yield.
struct PayloadCase {
  std::string name;
  std::string payload;
  std::string code_or_message;  // expected error message, or "" for success
  std::string username{}, user_id{}, account_id{}, expires_at{};
};

// Rows trace the reading rules: the name comes from user.username when that is a non-empty string,
// else the top-level username; the account takes user.account_id, then the top-level account_id,
// then the user id. A numeric id becomes its decimal text, 0 and false count as empty, and other
// non-string values become their JSON text. Token, name and account are stripped, while expires_at
// is kept as given. A blank value that was chosen strips to empty and fails rather than falling
// back.
TEST(SessionFromPayload, ReadsTheAnswerAsDocumented) {
  const PayloadCase cases[] = {
      {"top-level name and account", R"({"access_token":"t","username":"u","account_id":"a9"})", "", "u", "", "a9", ""},
      {"top-level name, no account", R"({"access_token":"t","username":"u"})", "QIV API 登录响应缺少稳定账号标识。"},
      {"numeric id is the account", R"({"access_token":"t","user":{"id":42,"username":"u"}})", "", "u", "42", "42", ""},
      {"user name of the user object wins", R"({"access_token":"t","username":"top","user":{"username":"inner","id":1}})",
       "", "inner", "1", "1", ""},
      {"empty inner name falls back", R"({"access_token":"t","username":"top","user":{"username":"","id":1}})", "", "top",
       "1", "1", ""},
      {"blank inner name is taken", R"({"access_token":"t","username":"top","user":{"username":"  ","id":1}})",
       "QIV API 登录响应缺少 Token 或账号。"},
      {"blank token", R"({"access_token":"   ","username":"u","account_id":"a"})", "QIV API 登录响应缺少 Token 或账号。"},
      {"no token", R"({"username":"u","account_id":"a"})", "QIV API 登录响应缺少 Token 或账号。"},
      {"expires copied untrimmed", R"({"access_token":" t ","username":" u ","account_id":" a ","expires_at":" 2030 "})",
       "", "u", "", "a", " 2030 "},
      {"inner account wins", R"({"access_token":"t","username":"u","account_id":"top","user":{"account_id":"in","id":5}})",
       "", "u", "5", "in", ""},
      {"zero id is empty", R"({"access_token":"t","username":"u","user":{"id":0}})", "QIV API 登录响应缺少稳定账号标识。"},
      {"false account is empty", R"({"access_token":"t","username":"u","account_id":false,"user":{"id":"7"}})", "", "u",
       "7", "7", ""},
      {"blank account is taken", R"({"access_token":"t","username":"u","account_id":"  ","user":{"id":"7"}})",
       "QIV API 登录响应缺少稳定账号标识。"},
      {"user that is not an object", R"({"access_token":"t","username":"u","user":"x","account_id":"a"})", "", "u", "", "a",
       ""},
      {"other kinds have a stable text", R"({"access_token":"t","username":"u","account_id":[1,"b"],"expires_at":true})",
       "", "u", "", "[1,\"b\"]", "true"},
  };
  // Each row either returns a session or throws QivApiError; a success on an error row fails at
  // the empty-message check, and a throw on a success row fails at the message comparison.
  for (const auto& c : cases) {
    Json payload = Json::parse(c.payload);
    try {
      AuthSession s = AuthManager::_session_from_payload(payload);
      EXPECT_EQ(c.code_or_message, "") << c.name;
      EXPECT_EQ(s.username, c.username) << c.name;
      EXPECT_EQ(s.user_id, c.user_id) << c.name;
      EXPECT_EQ(s.account_id, c.account_id) << c.name;
      EXPECT_EQ(s.expires_at, c.expires_at) << c.name;
      // The stored token is the payload token with surrounding whitespace removed, so " t "
      // becomes "t".
      EXPECT_EQ(s.access_token, qiv::text::strip(payload["access_token"].get<std::string>())) << c.name;
      ASSERT_TRUE(s.user.has_value());
      // The session keeps the payload's user object as given, or an empty object when user is
      // absent or not an object, as in the "x" row.
      EXPECT_EQ(*s.user, payload.contains("user") && payload["user"].is_object() ? payload["user"] : Json::object());
    } catch (const QivApiError& e) {
      EXPECT_EQ(e.message(), c.code_or_message) << c.name;
      // Every rejected answer uses this one code with status 0, so only the message tells the
      // cases apart.
      EXPECT_EQ(e.code(), "API_RESPONSE_INVALID") << c.name;
      EXPECT_EQ(e.http_status(), 0) << c.name;
    }
  }
}

// Answers like the vendor service, from memory; counts what it was asked.
class MemoryService final : public Transport {
 public:
  // Login always succeeds and hands out a new token, tok-1, tok-2 and so on; every other path
  // needs an Authorization header, answering 401 without one and 404 for unknown paths. The two
  // numeric arguments are ignored.
  TransportReply perform(const PreparedRequest& r, double, size_t) const override {
    // The lock guards both counters, because perform runs on several test threads at once.
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    auto auth = std::find_if(r.headers.begin(), r.headers.end(), [](auto& h) { return h.first == "Authorization"; });
    if (r.url.ends_with("/api/auth/login")) {
      const std::string token = "tok-" + std::to_string(++issued_);
      return {200, Json{{"access_token", token}, {"user", {{"id", 42}, {"username", "u"}, {"account_id", "a"}}}}.dump()};
    }
    if (auth == r.headers.end()) return {401, "{}"};
    if (r.url.ends_with("/api/auth/me")) return {200, R"({"user":{"id":42,"username":"u","account_id":"a"}})"};
    if (r.url.ends_with("/api/auth/logout")) return {200, "{}"};
    return {404, "{}"};
  }
  int calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  mutable int calls_ = 0;
  mutable int issued_ = 0;
};

// Four readers poll the session while three writers log in, validate the saved session and clear
// it; a reader that sees name, account or token from different records counts as torn.
TEST(AuthManagerThreads, SessionIsAlwaysSeenWhole) {
  qiv::test::PackagedLayout layout;
  auto service = std::make_shared<MemoryService>();
  AuthManager manager(std::make_shared<QivApiClient>("https://qiv-vendor.test", 5.0, service));
  manager.login("u", "p");

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        // A null result is allowed, since another thread may have just cleared the session.
        if (auto s = manager.session()) {
          // Each field must belong to the same record.
          if (s->username != "u" || s->account_id != "a" || s->access_token.rfind("tok-", 0) != 0) ++torn;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 40; ++i) manager.login("u", "p");
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 40; ++i) {
      try {
        manager.validate_saved();
      } catch (const std::exception&) {
        // a read racing with the replacement of the file may see no file at all
      }
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) {
      manager.set_session(nullptr);
      std::this_thread::yield();
    }
  });
  // Writers sit in slots 4 onward and are joined first, so the readers keep polling until every
  // write is over before they are stopped.
  for (size_t i = 4; i < threads.size(); ++i) threads[i].join();
  stop = true;
  for (size_t i = 0; i < 4; ++i) threads[i].join();
  EXPECT_EQ(torn.load(), 0);
  // 81 is the first login plus 40 logins plus 40 validation rounds; GE leaves room for further
  // requests.
  EXPECT_GE(service->calls(), 81);

  // After logout neither the in-memory session nor the saved one remains.
  manager.logout();
  EXPECT_EQ(manager.session(), nullptr);
  EXPECT_EQ(manager.validate_saved(), nullptr);
}

}  // namespace
}  // namespace qiv_api_auth
