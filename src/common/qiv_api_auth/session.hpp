#pragma once
// The account session of the vendor service: AuthSession is one session the service
// confirmed; AuthManager logs in, keeps the bearer session in the protected file
// qiv_api_session.dat, confirms it with the service when asked, and logs out.
//
// One manager is shared by the control program's GUI thread and its workers, so the
// current session is only ever replaced whole, under a lock: a reader sees the
// previous or the new record, never a mix.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qiv_api_auth/client.hpp"
#include "qiv_credentials/credentials.hpp"
#include "util/json_file.hpp"

namespace qiv_api_auth {

// Immutable once built; shared as std::shared_ptr<const AuthSession>. Holds the bearer
// token, so it has no text form of its own: never print one.
struct AuthSession {
  std::string access_token;
  std::string username;
  std::string user_id;
  std::string expires_at;           // as the service wrote it; never interpreted
  std::optional<qiv::Json> user;    // copy of the service's user object
  std::string account_id;           // stable account identifier
};

// Where the bearer session is kept between runs and between the two programs.
class ApiSessionStore {
 public:
  virtual ~ApiSessionStore() = default;
  virtual void save_api_session(std::string_view access_token, std::string_view username,
                                std::string_view expires_at, std::string_view user_id) = 0;
  virtual std::optional<qiv_credentials::ApiSessionRecord> load_api_session() = 0;
  virtual void clear_api_session() = 0;
};

// The protected storage of qiv_credentials (the default store).
std::shared_ptr<ApiSessionStore> protected_session_store();

class AuthManager {
 public:
  // Null arguments take the defaults: a new QivApiClient with its default base URL and
  // time-out (its construction errors, e.g. TLS_CA_UNAVAILABLE, surface here) and the
  // protected storage.
  explicit AuthManager(std::shared_ptr<const QivApiClient> client = nullptr,
                       std::shared_ptr<ApiSessionStore> credentials = nullptr);

  const QivApiClient& client() const { return *client_; }
  std::shared_ptr<const QivApiClient> shared_client() const { return client_; }
  ApiSessionStore& credentials() const { return *credentials_; }

  // The last confirmed session, or null.
  std::shared_ptr<const AuthSession> session() const;
  // For callers that decide the session themselves (the control program's pre-start
  // check, an expired rule-helper session).
  void set_session(std::shared_ptr<const AuthSession> session);

  // Session of a login answer; throws API_RESPONSE_INVALID when the token, the user
  // name or a stable account id is missing.
  static AuthSession _session_from_payload(const qiv::Json& payload);

  // Logs in, saves the session and makes it current. Nothing changes on failure.
  // login() = keep_login(exchange_login(...)).
  std::shared_ptr<const AuthSession> login(std::string_view username, std::string_view password);
  // The two halves of login(), for a caller that may still drop the answer (a login
  // dialog closed while the request ran): the exchange with the service alone, which
  // stores and changes nothing (INVALID_CREDENTIALS without a request for an empty
  // name or password), and keeping its session (saved, then made current).
  AuthSession exchange_login(std::string_view username, std::string_view password) const;
  std::shared_ptr<const AuthSession> keep_login(AuthSession session);
  // Confirms the saved session with the service: null when nothing is saved. A
  // rejected token deletes the saved file; a transient failure keeps the last
  // confirmed session; the failure is raised in both cases.
  std::shared_ptr<const AuthSession> validate_saved();
  // validate_saved(), with AUTH_REQUIRED (401) when nothing is saved.
  std::shared_ptr<const AuthSession> require_saved();
  // Ends the session at the service (once) and deletes it locally in every case; a
  // failure of the service call is raised after the local clear.
  void logout();

 private:
  // Replaces the session only while it is still `expected`.
  void replace_session_if(const std::shared_ptr<const AuthSession>& expected,
                          std::shared_ptr<const AuthSession> replacement);

  std::shared_ptr<const QivApiClient> client_;
  std::shared_ptr<ApiSessionStore> credentials_;
  mutable std::mutex session_mutex_;
  std::shared_ptr<const AuthSession> session_;
};

// A new manager with the defaults and the result of its require_saved().
std::pair<std::unique_ptr<AuthManager>, std::shared_ptr<const AuthSession>> require_saved_authorization();

}  // namespace qiv_api_auth
