// The account session against the simulator over real TLS, with the real protected
// session file: login, confirmation, logout, and what each failure does to the
// session and the file.
#include <gtest/gtest.h>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "support/temp_dir.hpp"
#include "vendor_fixture.hpp"

namespace qiv_api_auth::test {
namespace {

using qiv::Json;
namespace fs = std::filesystem;

// Exercises AuthManager with real clients against the simulator and the real session file,
// checking after each flow both the manager's in-memory session and the file's bytes. manager
// builds a fresh AuthManager over its own client, so two managers in one test stand for two
// programs that share only the saved file. file_bytes compares the whole file to show a failure
// left it untouched, and requests_to counts requests to one path to prove a call did or did not
// reach the service. Login writes the file, a rejected token deletes it, transient failures keep
// the session, and logout clears both locally even when the service is unreachable.
class SessionTest : public VendorSimTest {
 protected:
  // The 5 second default outlasts the 3 second hang faults; tests that need a timeout pass 1.0.
  std::unique_ptr<AuthManager> manager(double timeout = 5.0) const {
    return std::make_unique<AuthManager>(std::make_shared<QivApiClient>(sim_url(sim), timeout));
  }
  static fs::path session_file() { return qiv_app_paths::API_SESSION_PATH(); }
  static std::string file_bytes() { return qiv::test::read_all(session_file()); }
  int requests_to(const std::string& path) const {
    int n = 0;
    for (const Json& r : sim.requests()) n += r["path"] == path;
    return n;
  }
};

TEST_F(SessionTest, LoginSavesTheSessionAndAnotherManagerConfirmsIt) {
  auto control = manager();
  // The spaces around the name are trimmed before the session stores it.
  auto s = control->login(std::string(" ") + kUser + " ", kPassword);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->username, kUser);
  // The numeric id 42 becomes the string "42".
  EXPECT_EQ(s->user_id, "42");
  EXPECT_EQ(s->account_id, "acct-42");
  EXPECT_EQ(s->expires_at, "2099-01-01T00:00:00Z");
  EXPECT_EQ(*s->user, Json({{"id", 42}, {"username", kUser}, {"account_id", "acct-42"}}));
  EXPECT_EQ(control->session(), s);
  ASSERT_TRUE(fs::exists(session_file()));
  auto record = qiv_credentials::load_api_session();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->access_token, s->access_token);
  EXPECT_EQ(record->user_id, "42");

  // The runner builds its own manager and confirms what the control program saved.
  auto runner = manager();
  // This manager holds no session of its own; it reads the saved file and confirms the token with
  // one /api/auth/me request.
  auto confirmed = runner->require_saved();
  EXPECT_EQ(confirmed->access_token, s->access_token);
  EXPECT_EQ(confirmed->account_id, "acct-42");
  EXPECT_EQ(runner->session(), confirmed);
  EXPECT_EQ(requests_to("/api/auth/me"), 1);
}

TEST_F(SessionTest, RefusedLoginsChangeNothing) {
  auto m = manager();
  auto first = m->login(kUser, kPassword);
  const std::string saved = file_bytes();
  sim.clear_log();

  struct Case {
    std::string name, user, password;
    Json login_reply;  // replaces the service's answer (null: the real one)
    Json fault;
    std::string message;
    int status;
  };
  // The three empty-input cases are refused before any request; a blank name of two spaces and an
  // ideographic space also counts as empty, but a blank password is sent and refused with 401.
  const std::vector<Case> cases = {
      {"empty name", "", "x", nullptr, nullptr, "请输入账号和密码。", 0},
      {"blank name", "  \u3000", "x", nullptr, nullptr, "请输入账号和密码。", 0},
      {"empty password", kUser, "", nullptr, nullptr, "请输入账号和密码。", 0},
      {"blank password is sent", kUser, "  ", nullptr, nullptr, "账号或密码错误。", 401},
      {"wrong password", kUser, "nope", nullptr, nullptr, "账号或密码错误。", 401},
      {"answer not an object", kUser, kPassword, nullptr, Json{{"kind", "raw"}, {"body", "[1]"}, {"match", "/login"}},
       "QIV API 登录响应格式无效。", 0},
      {"no token", kUser, kPassword, Json{{"user", {{"id", 1}, {"username", "x"}}}}, nullptr,
       "QIV API 登录响应缺少 Token 或账号。", 0},
      {"no account", kUser, kPassword, Json{{"access_token", "$TOKEN"}, {"username", "x"}}, nullptr,
       "QIV API 登录响应缺少稳定账号标识。", 0},
  };
  for (const auto& c : cases) {
    // login_reply is set every round, even to null, so one case's canned answer never reaches the
    // next.
    sim.control_post("/state", Json{{"login_reply", c.login_reply}});
    if (!c.fault.is_null()) sim.add_fault(c.fault);
    QivApiError e = api_error_of([&] { m->login(c.user, c.password); });
    EXPECT_EQ(e.message(), c.message) << c.name;
    EXPECT_EQ(e.http_status(), c.status) << c.name;
    // After every refusal the earlier session stays current and the file keeps its bytes.
    EXPECT_EQ(m->session(), first) << c.name;
    EXPECT_EQ(file_bytes(), saved) << c.name;
  }
  Json log = sim.requests();
  // Five requests: the blank password, the wrong password and the three cases whose answer was
  // faulted or replaced.
  ASSERT_EQ(log.size(), 5u) << "the three empty inputs send nothing";
  EXPECT_EQ(Json::parse(log[0]["body"].get<std::string>())["password"], "  ");
}

TEST_F(SessionTest, RejectedTokenDeletesTheSavedSession) {
  auto m = manager();
  m->login(kUser, kPassword);
  ASSERT_TRUE(fs::exists(session_file()));
  sim.control_post("/state", Json{{"reject_tokens", true}});

  // A token the service rejects ends the session and deletes the file.
  QivApiError e = api_error_of([&] { m->validate_saved(); });
  EXPECT_EQ(e.code(), "TOKEN_INVALID");
  EXPECT_EQ(e.message(), "登录状态已失效，请重新登录。");
  EXPECT_EQ(e.http_status(), 401);
  EXPECT_FALSE(fs::exists(session_file()));
  EXPECT_EQ(m->session(), nullptr);

  sim.clear_log();
  // With no file left, require_saved raises AUTH_REQUIRED without asking the service.
  QivApiError required = api_error_of([&] { m->require_saved(); });
  EXPECT_EQ(required.code(), "AUTH_REQUIRED");
  EXPECT_EQ(required.message(), "请先登录 QIV。");
  EXPECT_EQ(required.http_status(), 401);
  EXPECT_TRUE(sim.requests().empty()) << "nothing saved, nothing asked";
}

TEST_F(SessionTest, TransientFailuresKeepTheLastConfirmedSession) {
  auto m = manager(1.0);
  auto s = m->login(kUser, kPassword);
  const std::string saved = file_bytes();
  // 503, an unlisted 599, a hang past the 1 second timeout, and a reset all count as transient.
  const Json transient_faults[] = {
      Json{{"kind", "status"}, {"status", 503}, {"match", "/me"}},
      Json{{"kind", "status"}, {"status", 599}, {"match", "/me"}},
      Json{{"kind", "hang"}, {"seconds", 3}, {"match", "/me"}},
      Json{{"kind", "reset"}, {"match", "/me"}},
  };
  for (const Json& fault : transient_faults) {
    sim.add_fault(fault);
    QivApiError e = api_error_of([&] { m->require_saved(); });
    EXPECT_TRUE(is_transient_auth_error(e)) << e.what();
    EXPECT_EQ(m->session(), s) << fault.dump();
    EXPECT_EQ(file_bytes(), saved);
  }

  // A manager that never confirmed anything has nothing to keep.
  auto fresh = manager();
  // A manager with no confirmed session still raises the server error, and its session stays null.
  sim.add_fault(Json{{"kind", "status"}, {"status", 500}, {"match", "/me"}});
  EXPECT_EQ(api_error_of([&] { fresh->validate_saved(); }).code(), "API_SERVER_ERROR");
  EXPECT_EQ(fresh->session(), nullptr);
}

TEST_F(SessionTest, FinalFailuresEndTheSessionButOnlyARejectedTokenDeletesTheFile) {
  auto m = manager();
  m->login(kUser, kPassword);
  // A disabled account ends the session but, unlike a rejected token, leaves the file in place.
  sim.control_post("/state", Json{{"users", {{kUser, {{"password", kPassword}, {"id", 42}, {"account_id", "acct-42"},
                                                      {"status", "disabled"}}}}}});
  QivApiError e = api_error_of([&] { m->require_saved(); });
  EXPECT_EQ(e.code(), "ACCOUNT_DISABLED");
  EXPECT_EQ(m->session(), nullptr);
  EXPECT_TRUE(fs::exists(session_file()));

  sim.control_post("/state", Json{{"users", {{kUser, {{"password", kPassword}, {"id", 42}, {"account_id", "acct-42"}}}}},
                                  {"me_reply", Json::array()}});
  // Starting from no session shows that the malformed array answer creates none.
  m->set_session(nullptr);
  EXPECT_EQ(api_error_of([&] { m->validate_saved(); }).message(), "QIV API 登录响应格式无效。");
  EXPECT_EQ(m->session(), nullptr);
}

TEST_F(SessionTest, ConfirmationReadsTheAnswerAroundTheSavedRecord) {
  auto m = manager();
  auto s = m->login(kUser, kPassword);
  const std::string saved = file_bytes();

  // A new token in the answer is ignored and nothing is written.
  sim.control_post("/state", Json{{"me_reply", {{"access_token", "tok-other"}, {"user", {{"id", 42}, {"username", "renamed"},
                                                                                          {"account_id", "acct-42"}}},
                                                {"expires_at", "2100"}}}});
  auto c = m->validate_saved();
  // The token comes from the saved record, while username and expires_at come from the answer.
  EXPECT_EQ(c->access_token, s->access_token);
  EXPECT_EQ(c->username, "renamed");
  EXPECT_EQ(c->expires_at, "2100");
  EXPECT_EQ(file_bytes(), saved);

  // Nothing about the user: the saved name and id stand, and the id is the account.
  sim.control_post("/state", Json{{"me_reply", Json::object()}});
  c = m->validate_saved();
  EXPECT_EQ(c->username, kUser);
  EXPECT_EQ(c->user_id, "42");
  // With no user in the answer, account_id falls back to the saved user id 42.
  EXPECT_EQ(c->account_id, "42");
  EXPECT_EQ(c->expires_at, "2099-01-01T00:00:00Z");
  EXPECT_EQ(*c->user, Json::object());

  // Saved without a user id and answered without one: no stable account, nothing changes.
  sim.control_post("/state", Json{{"login_reply", {{"access_token", "$TOKEN"}, {"username", kUser}, {"account_id", "top"}}},
                                  {"me_reply", nullptr}});
  // A login reply without a user id leaves user_id empty and takes the top-level account_id.
  auto top = m->login(kUser, kPassword);
  EXPECT_EQ(top->user_id, "");
  EXPECT_EQ(top->account_id, "top");
  sim.control_post("/state", Json{{"me_reply", Json::object()}});
  // The refusal leaves the session from the last login current.
  EXPECT_EQ(api_error_of([&] { m->validate_saved(); }).message(), "QIV API 登录状态缺少稳定账号标识。");
  EXPECT_EQ(m->session(), top);
}

TEST_F(SessionTest, UnreadableSavedSessionReachesTheCaller) {
  auto m = manager();
  auto s = m->login(kUser, kPassword);
  // Valid JSON but not a readable record: CredentialError reaches the caller unchanged, the
  // session stays and nothing is sent.
  qiv::test::write_all(session_file(), "{\"version\": 1, \"data\": \"garbage\"}");
  sim.clear_log();
  EXPECT_THROW(m->validate_saved(), qiv_credentials::CredentialError);
  EXPECT_EQ(m->session(), s);
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(SessionTest, LogoutEndsTheSessionEverywhere) {
  auto control = manager();
  auto s = control->login(kUser, kPassword);
  auto runner = manager();
  runner->require_saved();

  control->logout();
  EXPECT_EQ(control->session(), nullptr);
  EXPECT_FALSE(fs::exists(session_file()));
  Json logout = sim.requests().back();
  EXPECT_EQ(logout["path"], "/api/auth/logout");
  EXPECT_EQ(logout["headers"]["Authorization"], "Bearer " + s->access_token);
  // The simulator's state shows no token left at the service.
  EXPECT_TRUE(sim.control_get("/state")["tokens"].empty()) << "the service forgot the token";

  // The runner learns at its next confirmation.
  EXPECT_EQ(api_error_of([&] { runner->require_saved(); }).code(), "AUTH_REQUIRED");
  EXPECT_EQ(runner->session(), nullptr);

  // Nothing to end: nothing sent, nothing raised.
  sim.clear_log();
  // A manager with no session and no saved file sends no logout and raises nothing.
  manager()->logout();
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(SessionTest, LogoutUsesTheSavedSessionWhenNoneIsCurrent) {
  manager()->login(kUser, kPassword);
  // The token is read from the file, since the next manager never held a session.
  const std::string token = qiv_credentials::load_api_session()->access_token;
  sim.clear_log();
  manager()->logout();
  ASSERT_EQ(sim.requests().size(), 1u);
  EXPECT_EQ(sim.requests()[0]["headers"]["Authorization"], "Bearer " + token);
  EXPECT_FALSE(fs::exists(session_file()));

  // An unreadable file has nothing to end at the service but is still removed.
  qiv::test::write_all(session_file(), "not sealed");
  sim.clear_log();
  // An unreadable file gives no token to send, yet it is still deleted.
  manager()->logout();
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_FALSE(fs::exists(session_file()));
}

TEST_F(SessionTest, LogoutWhileUnreachableStillClearsLocally) {
  auto m = manager();
  m->login(kUser, kPassword);
  sim.add_fault(Json{{"kind", "reset"}, {"match", "/logout"}});
  // The session and file are cleared even though the logout request failed and its error is
  // raised.
  QivApiError e = api_error_of([&] { m->logout(); });
  EXPECT_EQ(e.code(), "API_UNREACHABLE");
  EXPECT_EQ(m->session(), nullptr);
  EXPECT_FALSE(fs::exists(session_file()));
  EXPECT_EQ(requests_to("/api/auth/logout"), 1) << "sent once";
}

TEST_F(SessionTest, MissingBundleSurfacesFromTheManager) {
  // Without the CA bundle the default constructor raises TLS_CA_UNAVAILABLE instead of returning a
  // manager.
  fs::remove(layout.ca_bundle_path());
  try {
    AuthManager m;
    FAIL() << "a manager without a verified client";
  } catch (const QivApiError& e) {
    EXPECT_EQ(e.code(), "TLS_CA_UNAVAILABLE");
  }
}

TEST_F(SessionTest, ManagersAreSharedByThreads) {
  auto m = manager();
  m->login(kUser, kPassword);
  // Three readers poll session() while one worker logs in again and two confirm; a reader counts a
  // problem whenever it sees a session with other fields.
  std::atomic<bool> stop{false};
  std::atomic<int> problems{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        if (auto s = m->session(); s && (s->username != kUser || s->account_id != "acct-42")) ++problems;
      }
    });
  }
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        try {
          if (i == 0) m->login(kUser, kPassword);
          else m->require_saved();
        } catch (const QivApiError& e) {
          // A confirmation may read the file while a login replaces it; only then may
          // it find the old token already gone at the service.
          if (e.code() != "TOKEN_INVALID" && e.code() != "AUTH_REQUIRED") ++problems;
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  // Readers stop only after every worker has joined, so they watch the whole run.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(problems.load(), 0);
}

}  // namespace
}  // namespace qiv_api_auth::test
