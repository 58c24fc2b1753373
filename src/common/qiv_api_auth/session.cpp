/*
 * Keeps the login session with the service. AuthManager exchanges a name and password for a
 * session, confirms a saved token with the service, and ends sessions. It holds the current
 * session as a shared pointer guarded by session_mutex_ and persists it through an
 * ApiSessionStore, by default one that forwards to qiv_credentials. Answers are read leniently:
 * user fields come before top-level fields, and the user id is the last fallback for the account
 * id. login saves first and then publishes, while validate_saved replaces the current session only
 * if it is still the one it started from.
 */
#include "qiv_api_auth/session.hpp"

#include <exception>
#include <initializer_list>

#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_api_auth {

using qiv::Json;

namespace {

using qiv::json::is_empty_value;
using qiv::json::member;
using qiv::json::text_of;

// The first source whose raw value is not empty, as text (empty text when none is).
std::string first_text(std::initializer_list<const Json*> sources) {
  // For example, an empty user username followed by a top-level "bob" gives "bob".
  for (const Json* v : sources) {
    if (!is_empty_value(*v)) return text_of(*v);
  }
  return {};
}

Json user_object(const Json& answer) {
  const Json& user = member(answer, "user");
  // A user field that is not a map becomes an empty map, so the session always stores a map.
  return user.is_object() ? user : Json::object();
}

// Passes each call unchanged to the matching qiv_credentials function.
class ProtectedSessionStore final : public ApiSessionStore {
 public:
  void save_api_session(std::string_view access_token, std::string_view username, std::string_view expires_at,
                        std::string_view user_id) override {
    qiv_credentials::save_api_session(access_token, username, expires_at, user_id);
  }
  std::optional<qiv_credentials::ApiSessionRecord> load_api_session() override {
    return qiv_credentials::load_api_session();
  }
  void clear_api_session() override { qiv_credentials::clear_api_session(); }
};

}  // namespace

std::shared_ptr<ApiSessionStore> protected_session_store() { return std::make_shared<ProtectedSessionStore>(); }

AuthManager::AuthManager(std::shared_ptr<const QivApiClient> client, std::shared_ptr<ApiSessionStore> credentials)
    : client_(client ? std::move(client) : std::make_shared<const QivApiClient>()),
      credentials_(credentials ? std::move(credentials) : protected_session_store()) {}

std::shared_ptr<const AuthSession> AuthManager::session() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  // Returns a copy of the pointer, which keeps that session alive for the caller even after it is
  // replaced.
  return session_;
}

void AuthManager::set_session(std::shared_ptr<const AuthSession> session) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  session_ = std::move(session);
}

void AuthManager::replace_session_if(const std::shared_ptr<const AuthSession>& expected,
                                     std::shared_ptr<const AuthSession> replacement) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  // This compares pointer identity, not content: a null expected value matches only while no
  // session is set.
  if (session_ == expected) session_ = std::move(replacement);
}

AuthSession AuthManager::_session_from_payload(const Json& payload) {
  // Both the token and the username are needed; if either is missing, the result is
  // LOGIN_RESPONSE_INCOMPLETE.
  const std::string token = qiv::text::strip(text_of(member(payload, "access_token")));
  const Json user = user_object(payload);
  const std::string username = qiv::text::strip(first_text({&member(user, "username"), &member(payload, "username")}));
  if (token.empty() || username.empty()) throw QivApiError(errors::LOGIN_RESPONSE_INCOMPLETE, 0);
  const std::string user_id = qiv::text::strip(text_of(member(user, "id")));
  // The user id is wrapped as a value so it can take part in the fallback list: user account_id
  // first, then top-level account_id, then user id.
  const Json user_id_value(user_id);
  const std::string account_id = qiv::text::strip(
      first_text({&member(user, "account_id"), &member(payload, "account_id"), &user_id_value}));
  if (account_id.empty()) throw QivApiError(errors::LOGIN_RESPONSE_NO_ACCOUNT, 0);
  // expires_at is kept unstripped, and the whole user map is stored in the session.
  return AuthSession{token, username, user_id, text_of(member(payload, "expires_at")), user, account_id};
}

AuthSession AuthManager::exchange_login(std::string_view username, std::string_view password) const {
  const std::string name = qiv::text::strip(username);
  // The name is stripped but the password is used as given. If either is empty, the call fails
  // with CREDENTIALS_MISSING before any request is sent.
  if (name.empty() || password.empty()) throw QivApiError(errors::CREDENTIALS_MISSING, 0);
  const Json answer = client_->login(name, password);
  // A non-object answer is refused before any field is read.
  if (!answer.is_object()) throw QivApiError(errors::LOGIN_RESPONSE_INVALID, 0);
  return _session_from_payload(answer);
}

std::shared_ptr<const AuthSession> AuthManager::keep_login(AuthSession confirmed) {
  auto session = std::make_shared<const AuthSession>(std::move(confirmed));
  // The session is saved before it is published, so if the save throws, the in-memory session
  // stays unchanged.
  credentials_->save_api_session(session->access_token, session->username, session->expires_at, session->user_id);
  set_session(session);
  return session;
}

std::shared_ptr<const AuthSession> AuthManager::login(std::string_view username, std::string_view password) {
  return keep_login(exchange_login(username, password));
}

std::shared_ptr<const AuthSession> AuthManager::validate_saved() {
  // Every change below applies only while the session is still the one read here, so
  // a login finishing on another thread meanwhile is never undone.
  const std::shared_ptr<const AuthSession> last_valid = session();
  const std::optional<qiv_credentials::ApiSessionRecord> saved = credentials_->load_api_session();
  if (!saved) {
    // With no saved record, the current session is cleared, but only if it is still the one read
    // above.
    replace_session_if(last_valid, nullptr);
    return nullptr;
  }

  Json answer;
  try {
    answer = client_->me(saved->access_token);
    // A non-object answer goes through the same catch path as a failed request.
    if (!answer.is_object()) throw QivApiError(errors::LOGIN_RESPONSE_INVALID, 0);
  } catch (const QivApiError& error) {
    // A temporary failure keeps the last confirmed session; anything else ends it.
    if (!(is_transient_auth_error(error) && last_valid)) replace_session_if(last_valid, nullptr);
    // Only TOKEN_INVALID removes the saved record; other failures leave it in place for a later
    // attempt.
    if (error.code() == errors::TOKEN_INVALID.code) credentials_->clear_api_session();
    throw;
  }

  const Json user = user_object(answer);
  const Json saved_username(saved->username), saved_user_id(saved->user_id), saved_expires(saved->expires_at);
  // The saved values are used only when the answer lacks a username or id.
  const std::string username = qiv::text::strip(first_text({&member(user, "username"), &saved_username}));
  const std::string user_id = qiv::text::strip(first_text({&member(user, "id"), &saved_user_id}));
  const Json user_id_value(user_id);
  const std::string account_id = qiv::text::strip(
      first_text({&member(user, "account_id"), &member(answer, "account_id"), &user_id_value}));
  // This throws without touching the current session.
  if (account_id.empty()) throw QivApiError(errors::SESSION_RESPONSE_NO_ACCOUNT, 0);

  // The saved token stays the session's token; a token in the answer is ignored and
  // the saved file is not rewritten.
  auto confirmed = std::make_shared<const AuthSession>(AuthSession{
      saved->access_token, username, user_id, first_text({&member(answer, "expires_at"), &saved_expires}), user,
      account_id});
  replace_session_if(last_valid, confirmed);
  return confirmed;
}

std::shared_ptr<const AuthSession> AuthManager::require_saved() {
  std::shared_ptr<const AuthSession> session = validate_saved();
  // validate_saved returns null only when there is no saved record, which becomes AUTH_REQUIRED
  // with status 401.
  if (!session) throw QivApiError(errors::AUTH_REQUIRED, 401);
  return session;
}

void AuthManager::logout() {
  std::string token;
  // The in-memory session's token is preferred; the saved record is read only when no session is
  // held.
  if (std::shared_ptr<const AuthSession> current = session()) {
    token = current->access_token;
  } else {
    try {
      if (auto saved = credentials_->load_api_session()) token = saved->access_token;
    } catch (const std::exception&) {
      // An unreadable saved session has nothing to end at the service.
    }
  }
  std::exception_ptr server_failure;
  if (!token.empty()) {
    try {
      client_->logout(token);
    } catch (const std::exception&) {
      // A service failure is stored so the local cleanup below still runs before it is rethrown.
      server_failure = std::current_exception();
    }
  }
  // The local session is gone whatever the service said.
  set_session(nullptr);
  credentials_->clear_api_session();
  // The service failure reaches the caller only after the local session and the saved record are
  // both gone.
  if (server_failure) std::rethrow_exception(server_failure);
}

std::pair<std::unique_ptr<AuthManager>, std::shared_ptr<const AuthSession>> require_saved_authorization() {
  // Uses the default client and store. require_saved throws before the return, so this never hands
  // back a manager without a session.
  auto manager = std::make_unique<AuthManager>();
  auto session = manager->require_saved();
  return {std::move(manager), std::move(session)};
}

}  // namespace qiv_api_auth
