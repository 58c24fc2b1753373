#pragma once
// The four protected records of the user data folder: the betting site's account,
// the cloud login dialog's choices, the vendor cloud session and the support chat
// state. Each lives in its own sealed file (protected_json.hpp), shared by every
// account and by both programs; nothing is cached, every load reads the file again.
#include <optional>
#include <string>
#include <string_view>

#include "qiv_credentials/credential_error.hpp"
#include "qiv_credentials/protected_json.hpp"

namespace qiv_credentials {

// Files (all directly in the user data folder).
Path BASE();                    // qiv_app_paths::USER_DATA_DIR()
Path CREDENTIAL_PATH();         // "qiv_credentials.dat"
Path API_SESSION_PATH();        // "qiv_api_session.dat"
Path LOGIN_PREFERENCES_PATH();  // "qiv_login_preferences.dat"
Path SUPPORT_SESSION_PATH();    // "qiv_support_session.dat"

// The betting site's account.
struct SiteCredentials {
  std::string username;
  std::string password;
  qiv::Json to_json() const;
  bool operator==(const SiteCredentials&) const = default;
};

// Choices of the cloud login dialog: a user name and interface switches, never a
// password.
struct LoginPreferences {
  bool remember_username = false;
  bool auto_login = false;
  std::string username;
  qiv::Json to_json() const;
  bool operator==(const LoginPreferences&) const = default;
};

// The vendor service's bearer session; never a password.
struct ApiSessionRecord {
  std::string access_token;
  std::string username;
  std::string expires_at;
  std::string user_id;
  qiv::Json to_json() const;
  bool operator==(const ApiSessionRecord&) const = default;
};

// Support chat recovery state; holds no cloud bearer token.
struct SupportSessionState {
  std::string session_token;
  std::string expires_at;
  std::string conversation_id;
  std::string authenticated_conversation_id;
  std::string authenticated_account_id;  // the account the logged-in conversation belongs to
  qiv::Json to_json() const;
  bool operator==(const SupportSessionState&) const = default;
};

// Status of the saved site account.
inline constexpr std::string_view STATUS_NOT_SAVED = "not_saved";
inline constexpr std::string_view STATUS_SAVED = "saved";
inline constexpr std::string_view STATUS_UNREADABLE = "unreadable";

// Site account. save: the user name is stripped, the password kept as typed; refuses
// "QIV 账号不能为空。" then "QIV 密码不能为空。". load: nullopt without a file;
// "QIV 登录凭据不完整，请重新保存。" when either is empty in the file.
void save_credentials(std::string_view username, std::string_view password);
std::optional<SiteCredentials> load_credentials();
void clear_credentials();
// "not_saved", "saved" or "unreadable" (any CredentialError of the load).
std::string credential_status();

// UI-only preferences; never use the API token's username as a fallback.
LoginPreferences load_login_preferences();
// Persist only a username and UI choices using the existing sealed writer. The user
// name is written only when it is to be remembered.
void save_login_preferences(std::string_view username, bool remember_username = true, bool auto_login = false);

// Save the QIV API bearer token; passwords are never accepted here. Refuses
// "QIV API 登录状态不完整。" when the stripped token or user name is empty.
void save_api_session(std::string_view access_token, std::string_view username, std::string_view expires_at = "",
                      std::string_view user_id = "");
// nullopt without a file; "QIV API 登录状态不完整，请重新登录。" when the token or user
// name in the file is empty.
std::optional<ApiSessionRecord> load_api_session();
void clear_api_session();

// Persist Support recovery state in one sealed, non-bearer file. Refuses (and a load
// reports) "QIV 客服会话不完整。" when both the token and the authenticated conversation
// id are empty.
void save_support_session(std::string_view session_token, std::string_view expires_at = "",
                          std::string_view conversation_id = "", std::string_view authenticated_conversation_id = "",
                          std::string_view authenticated_account_id = "");
std::optional<SupportSessionState> load_support_session();
void clear_support_session();

}  // namespace qiv_credentials
