// The support gateway against the vendor simulator over real TLS: the stored support
// session, the anonymous token and its one retry, the error table, and the answer
// checks of each operation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/vendor/vendor_fixture.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_support/gateway.hpp"

namespace qiv_support {
namespace {

using qiv::Json;
using qiv_api_auth::test::kPassword;
using qiv_api_auth::test::kUser;
namespace qc = qiv_credentials;

const std::vector<Json> kProducts{Json{{"id", "pc"}, {"display_name", "QIV 电脑版"}},
                                  Json{{"id", "mobile"}, {"display_name", "QIV 手机版"}}};

// Each test starts from VendorSimTest's simulator, with one AuthManager shared by every gateway
// the fixture builds, and with the two kProducts seeded. The client's 3.0 limit is below the 5
// seconds the hang fault in ServiceErrorsBecomeFixedMessages waits, and that is what makes that
// call time out. Because the manager is shared, logging in or clearing its session changes every
// gateway made from it.
class SupportGatewayTest : public qiv_api_auth::test::VendorSimTest {
 protected:
  void SetUp() override {
    VendorSimTest::SetUp();
    manager = std::make_shared<qiv_api_auth::AuthManager>(
        std::make_shared<qiv_api_auth::QivApiClient>(qiv_api_auth::test::sim_url(sim), 3.0));
    support(Json{{"products", kProducts}});
  }
  void support(const Json& controls) const { sim.control_post("/state", Json{{"support", controls}}); }
  // The second constructor argument picks the mode: false gives the anonymous gateway, which works
  // on the stored support token, while logged_in first logs the shared manager in and then passes
  // true.
  SupportGateway anonymous() const { return SupportGateway(manager, false); }
  SupportGateway logged_in() {
    manager->login(kUser, kPassword);
    return SupportGateway(manager, true);
  }
  // Matching is by substring, so a part such as "/public/conversations" also counts requests to
  // "/public/conversations/c-10" and other deeper paths.
  std::vector<Json> requests_to(const std::string& part) const {
    std::vector<Json> found;
    for (const Json& r : sim.requests())
      if (r["path"].get<std::string>().find(part) != std::string::npos) found.push_back(r);
    return found;
  }
  // Each call queues one failing reply with an empty JSON body;
  // RefusedTokenIsReplacedOnceOnCreation queues two so that both the first try and its single
  // retry are refused.
  void fail_next(const std::string& match, int status) const {
    sim.add_fault(Json{{"kind", "status"}, {"status", status}, {"match", match}, {"body", "{}"}});
  }
  // This serves a chosen body as a 200 JSON answer, so the gateway's shape checks run on answers
  // the simulator would not give by itself.
  void reply_next(const std::string& match, const std::string& body) const {
    sim.add_fault(Json{{"kind", "raw"}, {"status", 200}, {"match", match}, {"body", body},
                       {"content_type", "application/json"}});
  }
  // This returns the SupportClientError that the call threw. If nothing was thrown, it records a
  // non-fatal failure and returns a placeholder, so the caller's message check fails instead of
  // the test crashing; any other exception type passes through and fails the test.
  static SupportClientError error_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const SupportClientError& e) {
      return e;
    }
    ADD_FAILURE() << "no SupportClientError";
    return SupportClientError("<none>");
  }

  std::shared_ptr<qiv_api_auth::AuthManager> manager;
};

TEST_F(SupportGatewayTest, AnonymousConversationStoresTokenAndId) {
  SupportGateway g = anonymous();
  EXPECT_EQ(g.recent_conversation_id(), "");
  // A contact email made only of spaces is sent as JSON null, as the body check below expects.
  Json conv = g.create_conversation("pc", "other", "无法登录", "   ");
  const std::string id = conv["id"];
  EXPECT_TRUE(conv.contains("ticket_no")) << "the service's object comes back whole";

  Json body = Json::parse(requests_to("/public/conversations").back()["body"].get<std::string>());
  EXPECT_EQ(body["contact_email"], nullptr);
  EXPECT_EQ(body["source"], "login_client");
  EXPECT_EQ(body["client_version"], "QIV-PC-Mobile/3.7.0");
  auto state = qc::load_support_session();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->session_token.empty());
  EXPECT_EQ(state->conversation_id, id);
  EXPECT_EQ(g.recent_conversation_id(), id);

  // A second gateway reuses the stored token; follow-ups go to that conversation.
  SupportGateway again = anonymous();
  EXPECT_EQ(again.append_message(id, "还在吗？")["message"], "还在吗？");
  EXPECT_EQ(again.get_conversation(id)["messages"].size(), 2u);
  EXPECT_EQ(requests_to("/public/sessions").size(), 1u);
  EXPECT_EQ(again.unread_count(), 0);
  EXPECT_EQ(again.mark_messages_read(id, Json::array({"m-1"})), (Json{{"marked_read", 0}, {"unread_count", 0}}));
}

// When the create call gets a 401, the gateway opens one new session and retries once. Trace: 401
// then success gives 1 session request and 2 conversation POSTs.
TEST_F(SupportGatewayTest, RefusedTokenIsReplacedOnceOnCreation) {
  SupportGateway g = anonymous();
  g.create_conversation("pc", "other", "first");
  const std::string old_token = qc::load_support_session()->session_token;
  sim.clear_log();
  fail_next("/public/conversations", 401);
  Json conv = g.create_conversation("pc", "other", "second");
  EXPECT_EQ(requests_to("/public/sessions").size(), 1u) << "one new session";
  EXPECT_EQ(requests_to("/public/conversations").size(), 2u) << "two conversation POSTs in all";
  auto state = qc::load_support_session();
  EXPECT_NE(state->session_token, old_token);
  EXPECT_EQ(state->conversation_id, conv["id"]);

  sim.clear_log();
  // With both the try and the retry refused, the result is UNAVAILABLE and no third POST is made.
  fail_next("/public/conversations", 401);
  fail_next("/public/conversations", 401);
  EXPECT_EQ(error_of([&] { g.create_conversation("pc", "other", "third"); }).message(), messages::UNAVAILABLE);
  EXPECT_EQ(requests_to("/public/conversations").size(), 2u) << "no third attempt";
}

TEST_F(SupportGatewayTest, StoredStateEdges) {
  SupportGateway g = anonymous();
  // An unreadable file is deleted and the operation goes on empty.
  std::filesystem::create_directories(qc::SUPPORT_SESSION_PATH().parent_path());
  // A stored file that cannot be parsed is deleted, and the call goes on as if nothing were
  // stored.
  std::ofstream(qc::SUPPORT_SESSION_PATH()) << "garbage";
  EXPECT_EQ(g.recent_conversation_id(), "");
  EXPECT_FALSE(std::filesystem::exists(qc::SUPPORT_SESSION_PATH()));

  // A past expiry is not looked at; saving one field keeps the others.
  qc::save_support_session("sup-old", "2000-01-01T00:00:00Z", "c-9", "c-8", "acct-42");
  // Saving only conversation_id replaces that one field and keeps the token, expiry, authenticated
  // id and account id.
  g._save_state({{"conversation_id", "c-10"}});
  EXPECT_EQ(qc::load_support_session(), (qc::SupportSessionState{"sup-old", "2000-01-01T00:00:00Z", "c-10", "c-8",
                                                                  "acct-42"}));
  // The past expiry does not stop the token from being used; it is the service's refusal that
  // turns into CONVERSATION_EXPIRED.
  EXPECT_EQ(g._anonymous_token(), "sup-old");
  EXPECT_EQ(error_of([&] { g.get_conversation("c-10"); }).message(), messages::CONVERSATION_EXPIRED)
      << "the old token was sent and refused";
  EXPECT_EQ(requests_to("/public/conversations/c-10").back()["headers"]["X-Support-Session"], "sup-old");

  // No token stored: reading or appending fails without a request.
  qc::clear_support_session();
  sim.clear_log();
  for (auto call : {std::function<void()>([&] { g.get_conversation("c-1"); }),
                    std::function<void()>([&] { g.append_message("c-1", "x"); })}) {
    SupportClientError e = error_of(call);
    EXPECT_EQ(e.message(), messages::CONVERSATION_EXPIRED);
    EXPECT_TRUE(e.expired());
  }
  EXPECT_TRUE(sim.requests().empty());

  // A session answer without a token stores nothing.
  reply_next("/public/sessions", R"({"session_token": "  "})");
  EXPECT_EQ(error_of([&] { g.create_conversation("pc", "other", "x"); }).message(), messages::SESSION_FAILED);
  EXPECT_FALSE(std::filesystem::exists(qc::SUPPORT_SESSION_PATH()));
}

TEST_F(SupportGatewayTest, LoggedInConversationBelongsToItsAccount) {
  SupportGateway g = logged_in();
  // The email is trimmed before being sent, and the new id is stored as the authenticated
  // conversation, apart from the anonymous one.
  Json conv = g.create_conversation("pc", "other", "hi", " a@b.c ");
  const std::string id = conv["id"];
  EXPECT_EQ(Json::parse(requests_to("/me/conversations").back()["body"].get<std::string>())["contact_email"],
            "a@b.c");
  EXPECT_EQ(g.recent_conversation_id(), id);
  EXPECT_EQ(anonymous().recent_conversation_id(), "") << "the modes keep their own ids";

  // After this staff message, messages[1] is the staff reply that follows the customer's own first
  // message.
  sim.control_post("/state", Json{{"support", {{"staff_message", {{"conversation", id}, {"text", "已收到"}}}}}});
  EXPECT_EQ(g.unread_count(), 1);
  Json messages = g.get_conversation(id)["messages"];
  // Blank, null and numeric entries are dropped, so only "m-2" reaches the service's read marks.
  Json marked = g.mark_messages_read(id, Json::array({messages[1]["id"], "  ", nullptr, 0}));
  EXPECT_EQ(marked["marked_read"], 1);
  EXPECT_EQ(sim.control_get("/state")["support"]["read_marks"].back()["message_ids"], Json::array({"m-2"}));
  EXPECT_EQ(g.mark_messages_read(id, Json::array({"", nullptr})), (Json{{"marked_read", 0}, {"unread_count", 0}}));
  // A count sent as the text "3" is read as 3; the null afterwards clears the override.
  support(Json{{"unread_count", "3"}});
  EXPECT_EQ(g.unread_count(), 3) << "a count the service sends as text";
  support(Json{{"unread_count", nullptr}});

  // Another account does not get the stored id.
  qc::SupportSessionState state = *qc::load_support_session();
  // The stored id is tied to an account id, so a different account sees no recent conversation.
  qc::save_support_session(state.session_token, state.expires_at, state.conversation_id,
                           state.authenticated_conversation_id, "acct-other");
  EXPECT_EQ(g.recent_conversation_id(), "");

  // No session: the logged-in calls say so.
  manager->set_session(nullptr);
  SupportClientError e = error_of([&] { g.unread_count(); });
  EXPECT_EQ(e.message(), messages::LOGIN_EXPIRED);
  EXPECT_TRUE(e.expired());
}

// Each service status maps to a fixed message and an expired flag. A 401 or 404 on a conversation
// path means expired, but a 401 on logged-in creation is only UNAVAILABLE; 429 is RATE_LIMITED,
// 400 and 422 are CHECK_INPUT, and 500 is UNAVAILABLE.
TEST_F(SupportGatewayTest, ServiceErrorsBecomeFixedMessages) {
  SupportGateway g = logged_in();
  struct Case {
    std::string match;
    int status;
    std::function<void()> call;
    const char* message;
    bool expired;
  };
  const std::vector<Case> cases{
      {"/products", 404, [&] { g.products(); }, messages::UNAVAILABLE, false},
      {"/conversations/c-1", 404, [&] { g.get_conversation("c-1"); }, messages::CONVERSATION_EXPIRED, true},
      {"/conversations/c-1", 401, [&] { g.append_message("c-1", "x"); }, messages::CONVERSATION_EXPIRED, true},
      {"/me/conversations", 401, [&] { g.create_conversation("pc", "o", "x"); }, messages::UNAVAILABLE, false},
      {"/catalog", 429, [&] { g.catalog("pc"); }, messages::RATE_LIMITED, false},
      {"/me/conversations", 422, [&] { g.create_conversation("pc", "o", "x"); }, messages::CHECK_INPUT, false},
      {"/faqs", 400, [&] { g.faqs("pc"); }, messages::CHECK_INPUT, false},
      {"/unread-count", 500, [&] { g.unread_count(); }, messages::UNAVAILABLE, false},
  };
  for (const Case& c : cases) {
    fail_next(c.match, c.status);
    SupportClientError e = error_of(c.call);
    EXPECT_EQ(e.message(), c.message) << c.match << " " << c.status;
    EXPECT_EQ(e.expired(), c.expired) << c.match << " " << c.status;
  }
  sim.add_fault(Json{{"kind", "hang"}, {"seconds", 5}, {"match", "/products"}});
  EXPECT_EQ(error_of([&] { g.products(); }).message(), messages::UNAVAILABLE) << "time-out";
}

TEST_F(SupportGatewayTest, AnswerShapes) {
  SupportGateway g = logged_in();
  support(Json{{"products", Json::array({Json{{"id", " pc "}, {"display_name", " 电脑版 "}}, "x",
                                         Json{{"id", "qiv-web"}, {"display_name", "Web"}},
                                         Json{{"id", "cloud"}, {"display_name", "  "}},
                                         Json{{"id", "pc"}, {"display_name", "again"}}})},
               {"catalog", Json{{"renewal_text", " 续费说明 "}, {"login", "x"}, {"price_text", 5},
                                {"download_text", "  "}, {"contact_text", "电话"}}},
               {"faqs", Json::array({Json{{"question", " Q1 "}, {"answer", " A1 "}},
                                     Json{{"question", "Q2"}, {"answer", " "}},
                                     Json{{"question", "Q3"}, {"answer", "A3"}, {"category", "login"}}})}});
  // Non-object entries and blank names are dropped, names are trimmed, and duplicate "pc" ids are
  // both kept; here only the pc entries survive, so "qiv-web" and "cloud" are gone.
  EXPECT_EQ(g.products(), (std::vector<SupportProduct>{{"pc", "电脑版"}, {"pc", "again"}}));
  // Blank and non-string values and the "login" key are dropped, while the kept text is not
  // trimmed.
  EXPECT_EQ(g.catalog("pc"), (SupportCatalog{{"renewal_text", " 续费说明 "}, {"contact_text", "电话"}}));
  // Question and answer are trimmed, an entry with a blank answer is dropped, and a missing
  // category becomes "other".
  EXPECT_EQ(g.faqs("pc"), (std::vector<SupportFaqItem>{{"Q1", "A1", "other"}, {"Q3", "A3", "login"}}));
  EXPECT_FALSE(requests_to("/faqs").back()["query"].contains("category"));

  struct Case {
    std::string match;
    std::string body;
    std::function<void()> call;
    const char* message;
  };
  // A wrongly typed products field gives PRODUCTS_INVALID, a top-level array gives INVALID_DATA,
  // and a list with no usable entry gives PRODUCTS_EMPTY. A conversation id that is 0, blank or
  // missing is rejected.
  const std::vector<Case> cases{
      {"/products", R"({"products":{}})", [&] { g.products(); }, messages::PRODUCTS_INVALID},
      {"/products", R"([1])", [&] { g.products(); }, messages::INVALID_DATA},
      {"/products", R"({"products":[{"id":"other","display_name":"x"}]})", [&] { g.products(); },
       messages::PRODUCTS_EMPTY},
      {"/catalog", R"({"catalog":[]})", [&] { g.catalog("pc"); }, messages::CATALOG_INVALID},
      {"/faqs", R"({"faqs":null})", [&] { g.faqs("pc"); }, messages::FAQS_INVALID},
      {"/conversations/c-1", R"({"conversation":{"id":0}})", [&] { g.get_conversation("c-1"); },
       messages::CONVERSATION_INVALID},
      {"/conversations/c-1", R"({"conversation":{"id":"  "}})", [&] { g.get_conversation("c-1"); },
       messages::CONVERSATION_INVALID},
      {"/conversations/c-1", R"({"conversation":"c-1"})", [&] { g.get_conversation("c-1"); },
       messages::CONVERSATION_INVALID},
      {"/messages", R"({"message":"hi"})", [&] { g.append_message("c-1", "hi"); }, messages::MESSAGE_INVALID},
      {"/unread-count", R"({"unread_count":-1})", [&] { g.unread_count(); }, messages::UNREAD_INVALID},
      {"/unread-count", R"({"unread_count":true})", [&] { g.unread_count(); }, messages::UNREAD_INVALID},
      {"/unread-count", R"({"unread_count":"3x"})", [&] { g.unread_count(); }, messages::UNREAD_INVALID},
      {"/unread-count", R"({"unread_count":null})", [&] { g.unread_count(); }, messages::UNREAD_INVALID},
  };
  for (const Case& c : cases) {
    reply_next(c.match, c.body);
    EXPECT_EQ(error_of(c.call).message(), c.message) << c.body;
  }

  // A missing count reads as 0, text counts are trimmed before parsing, and 2.9 becomes 2.
  // Negative, boolean, null and "3x" counts are rejected, as the cases above show.
  const std::vector<std::pair<std::string, long long>> counts{
      {"{}", 0}, {R"({"unread_count":"3"})", 3}, {R"({"unread_count":" 4 "})", 4}, {R"({"unread_count":2.9})", 2}};
  for (const auto& [body, count] : counts) {
    reply_next("/unread-count", body);
    EXPECT_EQ(g.unread_count(), count) << body;
  }

  // A numeric id is accepted and stored as its decimal text; unread fields come back.
  reply_next("/me/conversations", R"({"conversation":{"id":17,"extra":[1]}})");
  EXPECT_EQ(g.create_conversation("pc", "other", "x"), (Json{{"id", 17}, {"extra", {1}}}));
  EXPECT_EQ(qc::load_support_session()->authenticated_conversation_id, "17");
}

}  // namespace
}  // namespace qiv_support
