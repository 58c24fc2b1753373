// The support endpoints against the simulator over real TLS: which credential each
// call carries, how identifiers and queries are encoded, and the answers passed back
// as they came.
#include <gtest/gtest.h>

#include "qiv_version/version.hpp"
#include "vendor_fixture.hpp"

namespace qiv_api_auth::test {
namespace {

using qiv::Json;

// Drives the support calls of the vendor client against the simulator and checks, from the
// simulator's request log, what each call put on the wire. Anonymous calls first open a support
// session and carry its token in X-Support-Session with no Authorization. Logged-in calls carry a
// bearer token from login and no session header. Every call sends kVersion in X-Client-Version.
// The simulator is a fixture member, so each test gets its own process, its own log and its own
// conversations.
const std::string kVersion(qiv_version::CLIENT_VERSION);

// Adds two helpers over VendorSimTest: an access token for the simulator's default account, and
// the newest entry of the request log.
class SupportTest : public VendorSimTest {
 protected:
  // Logs in with the default account and keeps only the access_token field; the login itself adds
  // one request to the simulator log.
  std::string login_token(const QivApiClient& c) const { return c.login(kUser, kPassword)["access_token"]; }
  // The log is kept in order, so back() is the request of the call just made, provided nothing
  // else was sent since.
  Json last_request() const { return sim.requests().back(); }
};

// Walks the anonymous path in order: list products, open a session, create a conversation, append
// to it and read it back. It then checks the headers of every logged request and the refusal of
// unknown, empty and foreign session tokens.
TEST_F(SupportTest, AnonymousConversationUnderASupportSession) {
  QivApiClient c = client();
  EXPECT_EQ(c.support_products()["products"][0]["id"], "qiv-pc");
  // Every conversation call below depends on this token, and an empty one would make the later
  // header checks meaningless, hence the ASSERT.
  Json session = c.create_support_session("login_client");
  const std::string support_token = session["session_token"];
  ASSERT_FALSE(support_token.empty());
  // The body is compared as raw text, so key order and spacing on the wire are part of what is
  // checked.
  EXPECT_EQ(last_request()["body"], R"({"source":"login_client"})");

  Json created = c.create_public_support_conversation(
      support_token, Json{{"product", "qiv-pc"}, {"category", "login"}, {"message", "无法登录"},
                          {"contact_email", nullptr}, {"source", "login_client"}, {"client_version", kVersion}});
  // Kept as Json, whatever type the simulator gave it, so the same value is passed back into the
  // append and read calls.
  const Json id = created["conversation"]["id"];
  EXPECT_EQ(last_request()["body"],
            R"({"product":"qiv-pc","category":"login","message":"无法登录","contact_email":null,)"
            R"("source":"login_client","client_version":"QIV-PC-Mobile/3.7.0"})")
      << "the caller's map goes out unchanged";
  EXPECT_EQ(c.append_public_support_message(support_token, id, "还在吗？")["message"]["text"], "还在吗？");
  Json read = c.get_public_support_conversation(support_token, id)["conversation"];
  // Two messages: the opening message given to create, then the appended one.
  ASSERT_EQ(read["messages"].size(), 2u);
  EXPECT_EQ(read["messages"][1]["text"], "还在吗？");

  // Only paths containing /conversations must carry the session header, so the products and
  // session calls in the log prove the header is left off elsewhere; no request may carry
  // Authorization.
  for (const Json& r : sim.requests()) {
    const bool conversation = r["path"].get<std::string>().find("/conversations") != std::string::npos;
    EXPECT_FALSE(r["headers"].contains("Authorization")) << r["target"];
    EXPECT_EQ(r["headers"].contains("X-Support-Session"), conversation) << r["target"];
    if (conversation) EXPECT_EQ(r["headers"]["X-Support-Session"], support_token);
    EXPECT_EQ(r["headers"]["X-Client-Version"], kVersion);
  }

  // An empty token is refused with the same code and status as an unknown one.
  for (const std::string& bad : {std::string("sup-unknown"), std::string()}) {
    QivApiError refused = api_error_of([&] { c.get_public_support_conversation(bad, id); });
    EXPECT_EQ(refused.code(), "TOKEN_INVALID") << bad;
    EXPECT_EQ(refused.http_status(), 401) << bad;
  }
  // A valid session that did not open the conversation gets 404, not 401: its token is accepted
  // but the conversation is not visible to it.
  QivApiError other_owner = api_error_of(
      [&] { c.get_public_support_conversation(c.create_support_session("x")["session_token"], id); });
  EXPECT_EQ(other_owner.http_status(), 404) << "a conversation belongs to the session that opened it";
}

// Logged-in path: create and append as the user, inject two staff replies through the control
// endpoint, then check unread counts and mark-read across calls.
TEST_F(SupportTest, LoggedInConversationWithReadState) {
  QivApiClient c = client();
  const std::string token = login_token(c);
  Json conv = c.create_user_support_conversation(
      token, Json{{"product", "qiv-pc"}, {"category", "rules"}, {"message", "规则不下注"}, {"contact_email", nullptr}},
      kVersion)["conversation"];
  const std::string id = conv["id"];
  c.append_user_support_message(token, id, "补充说明", kVersion);
  // Staff messages are injected through the control interface, not the client, so they are unread
  // for the user; the two of them give the count of 2 below.
  sim.control_post("/state", Json{{"support", {{"staff_message", {{"conversation", id}, {"text", "已收到"}}}}}});
  sim.control_post("/state", Json{{"support", {{"staff_message", {{"conversation", id}, {"text", "请稍候"}}}}}});
  EXPECT_EQ(c.get_user_support_unread_count(token, kVersion)["unread_count"], 2);

  Json messages = c.get_user_support_conversation(token, id, kVersion)["conversation"]["messages"];
  // Four messages: the user's opening message, the user's append, then the two staff replies in
  // posting order, so index 2 is the first staff reply.
  ASSERT_EQ(messages.size(), 4u);
  // The list mixes one real id with an integer and a string that match nothing; only the real
  // unread message is marked, so marked_read is 1 and one staff reply stays unread.
  Json marked = c.mark_user_support_messages_read(token, id, Json::array({messages[2]["id"], 7, "x"}), kVersion);
  EXPECT_EQ(marked["marked_read"], 1);
  EXPECT_EQ(marked["unread_count"], 1);
  EXPECT_EQ(c.get_user_support_unread_count(token, kVersion)["unread_count"], 1) << "read state is kept";

  for (const Json& r : sim.requests()) {
    // Only /support/v1/me/ requests are checked; the login request in the log has another path and
    // is skipped.
    if (r["path"].get<std::string>().find("/support/v1/me/") == std::string::npos) continue;
    EXPECT_EQ(r["headers"]["Authorization"], "Bearer " + token) << r["target"];
    EXPECT_FALSE(r["headers"].contains("X-Support-Session")) << r["target"];
    EXPECT_EQ(r["headers"]["X-Client-Version"], kVersion);
  }
  // An unknown bearer token is refused with the same code and status as a bad support session.
  QivApiError expired = api_error_of([&] { c.get_user_support_unread_count("tok-gone", kVersion); });
  EXPECT_EQ(expired.code(), "TOKEN_INVALID");
  EXPECT_EQ(expired.http_status(), 401);
}

// Each case makes exactly one call and compares the logged target (path plus query) and the body
// as text, so encoding is checked byte for byte.
TEST_F(SupportTest, IdentifiersQueriesAndBodiesGoOutAsBuilt) {
  QivApiClient c = client();
  const std::string token = login_token(c);
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string target;
    std::string body;  // "-": no body
  };
  // Query values are form-encoded, with spaces as + and UTF-8 percent-encoded. The category is
  // trimmed and left out when blank, but an empty product is still sent. Conversation ids form one
  // path segment, with / as %2F and space as %20, and are never trimmed; an empty id leaves an
  // empty segment. Message ids go out as strings.
  const std::vector<Case> cases = {
      {"catalog", [&] { c.support_catalog("p"); }, "/api/support/v1/public/catalog?product=p", "-"},
      {"catalog without product", [&] { c.support_catalog(""); }, "/api/support/v1/public/catalog?product=", "-"},
      {"category trimmed, blank inside", [&] { c.support_faqs("p", " a b "); },
       "/api/support/v1/public/faqs?product=p&category=a+b", "-"},
      {"blank category left out", [&] { c.support_faqs("p", " \t "); }, "/api/support/v1/public/faqs?product=p", "-"},
      {"no category", [&] { c.support_faqs("中 文"); }, "/api/support/v1/public/faqs?product=%E4%B8%AD+%E6%96%87", "-"},
      {"id as one segment", [&] { c.append_user_support_message(token, "a/b c", "hi", kVersion); },
       "/api/support/v1/me/conversations/a%2Fb%20c/messages", R"({"message":"hi"})"},
      {"id not stripped", [&] { c.get_user_support_conversation(token, " 5 ", kVersion); },
       "/api/support/v1/me/conversations/%205%20", "-"},
      {"numeric id", [&] { c.get_public_support_conversation("sup", 12); },
       "/api/support/v1/public/conversations/12", "-"},
      {"empty id read", [&] { c.get_user_support_conversation(token, "", kVersion); },
       "/api/support/v1/me/conversations/", "-"},
      {"empty id append", [&] { c.append_public_support_message("sup", "", ""); },
       "/api/support/v1/public/conversations//messages", R"({"message":""})"},
      {"ids as texts", [&] { c.mark_user_support_messages_read(token, "c/1", Json::array({7, "x"}), kVersion); },
       "/api/support/v1/me/conversations/c%2F1/read", R"({"message_ids":["7","x"]})"},
      {"no ids", [&] { c.mark_user_support_messages_read(token, "c", Json::array(), kVersion); },
       "/api/support/v1/me/conversations/c/read", R"({"message_ids":[]})"},
  };
  for (const auto& tc : cases) {
    // Clearing first leaves only this case's request in the log, which the size check of one
    // relies on.
    sim.clear_log();
    try {
      tc.call();
    } catch (const QivApiError&) {
      // Unknown conversations are refused; only what went out matters here.
    }
    Json log = sim.requests();
    ASSERT_EQ(log.size(), 1u) << tc.name;
    EXPECT_EQ(log[0]["target"], tc.target) << tc.name;
    // Calls without a body must not announce a Content-Type either.
    if (tc.body == "-") {
      EXPECT_FALSE(log[0]["headers"].contains("Content-Type")) << tc.name;
    } else {
      EXPECT_EQ(log[0]["body"], tc.body) << tc.name;
    }
  }
  sim.clear_log();
  // An 80-character version string is sent shortened to 64 characters.
  c.get_user_support_unread_count(token, std::string(80, 'v'));
  EXPECT_EQ(sim.requests()[0]["headers"]["X-Client-Version"], std::string(64, 'v'));
}

TEST_F(SupportTest, AnswersOfAnyShapeAndFailuresComeBackUnchanged) {
  QivApiClient c = client();
  sim.add_fault(Json{{"kind", "raw"}, {"body", "[1,2]"}});
  EXPECT_EQ(c.support_products(), Json::array({1, 2}));
  sim.add_fault(Json{{"kind", "raw"}, {"body", "3"}});
  EXPECT_EQ(c.support_catalog("p"), Json(3));
  sim.add_fault(Json{{"kind", "status"}, {"status", 503}});
  QivApiError down = api_error_of([&] { c.support_faqs("p"); });
  EXPECT_EQ(down.code(), "API_SERVER_ERROR");
  EXPECT_EQ(down.http_status(), 503);
  sim.add_fault(Json{{"kind", "hang"}, {"seconds", 5}});
  EXPECT_EQ(api_error_of([&] { client(0.8).create_support_session("login_client"); }).code(), "API_TIMEOUT");
}

}  // namespace
}  // namespace qiv_api_auth::test
