/*
 * Reads and writes the four sealed records of the user data folder through _save_protected_json
 * and _load_protected_json. Each save builds its record struct from the caller's values, stripping
 * identifiers and keeping passwords and expiry texts as given, checks the required fields, then
 * seals the record's to_json(). Each load reads the file again, rebuilds the struct from its
 * members and applies the same required-field check, so a file that lost a field is refused with a
 * CredentialError instead of being returned half empty. Login preferences differ: a missing file
 * gives the defaults, not nullopt, and no field is required.
 */
#include "qiv_credentials/credentials.hpp"

#include "qiv_app_paths/app_paths.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_credentials {
using qiv::Json;

namespace {

// Each label starts the user-facing damage or format message of _load_protected_json for its file;
// the English description passed on save is a different text, written in clear into the envelope.
constexpr std::string_view CREDENTIALS_LABEL = "QIV 登录凭据文件";
constexpr std::string_view PREFERENCES_LABEL = "QIV 登录偏好文件";
constexpr std::string_view API_SESSION_LABEL = "QIV API 登录状态文件";
constexpr std::string_view SUPPORT_LABEL = "QIV 客服会话文件";

// Declared [[noreturn]], so the one-line checks that call it need no else branch.
[[noreturn]] void refuse(std::string_view message) { throw CredentialError(std::string(message)); }

// Text of a record member: missing and empty values give "", texts are taken as they
// are. Files written here hold only texts and true/false; any other value is taken in
// its compact JSON form.
std::string field_text(const Json& record, const char* name) {
  return qiv::json::text_of(qiv::json::member(record, name));
}

std::string stripped(std::string_view s) { return qiv::text::strip(s); }

// Only a JSON boolean true counts, so a missing or non-boolean member leaves the switch off.
bool is_json_true(const Json& record, const char* name) { return qiv::json::member(record, name) == true; }

}  // namespace

// Each path is read from qiv_app_paths at every call, so nothing here keeps a folder of its own.
Path BASE() { return qiv_app_paths::USER_DATA_DIR(); }
Path CREDENTIAL_PATH() { return qiv_app_paths::CREDENTIALS_PATH(); }
Path API_SESSION_PATH() { return qiv_app_paths::API_SESSION_PATH(); }
// The only path built here rather than taken from qiv_app_paths; it still lies directly in the
// user data folder.
Path LOGIN_PREFERENCES_PATH() { return BASE() / "qiv_login_preferences.dat"; }
Path SUPPORT_SESSION_PATH() { return qiv_app_paths::SUPPORT_SESSION_PATH(); }

Json SiteCredentials::to_json() const { return Json{{"username", username}, {"password", password}}; }

Json LoginPreferences::to_json() const {
  return Json{{"remember_username", remember_username}, {"auto_login", auto_login}, {"username", username}};
}

Json ApiSessionRecord::to_json() const {
  return Json{{"access_token", access_token}, {"username", username}, {"expires_at", expires_at}, {"user_id", user_id}};
}

Json SupportSessionState::to_json() const {
  Json record{{"session_token", session_token},
              {"expires_at", expires_at},
              {"conversation_id", conversation_id},
              {"authenticated_conversation_id", authenticated_conversation_id}};
  // Written only when known, so files of earlier versions and these read the same.
  if (!authenticated_account_id.empty()) record["authenticated_account_id"] = authenticated_account_id;
  return record;
}

void save_credentials(std::string_view username, std::string_view password) {
  // The user name is stripped but the password is not: " bob " is saved as "bob", while a password
  // " pw " keeps its spaces, and a blank user name "  " becomes "" and is refused.
  SiteCredentials record{stripped(username), std::string(password)};
  if (record.username.empty()) refuse("QIV 账号不能为空。");
  if (record.password.empty()) refuse("QIV 密码不能为空。");
  _save_protected_json(CREDENTIAL_PATH(), record.to_json(), "QIV website login");
}

std::optional<SiteCredentials> load_credentials() {
  const Path path = CREDENTIAL_PATH();
  // A missing file gives nullopt before any decoding; the check after the load covers a file
  // deleted between the two steps.
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::optional<Json> payload = _load_protected_json(path, CREDENTIALS_LABEL);
  if (!payload) return std::nullopt;  // gone since the presence test
  SiteCredentials record{stripped(field_text(*payload, "username")), field_text(*payload, "password")};
  // Applies the save's rule on load, so an edited file with an empty field is refused instead of
  // giving a partial account.
  if (record.username.empty() || record.password.empty()) refuse("QIV 登录凭据不完整，请重新保存。");
  return record;
}

void clear_credentials() { _clear_path(CREDENTIAL_PATH()); }

std::string credential_status() {
  // A missing file is "not_saved" without a decode; only a CredentialError from the load maps to
  // "unreadable", and any other exception reaches the caller.
  if (!std::filesystem::exists(CREDENTIAL_PATH())) return std::string(STATUS_NOT_SAVED);
  try {
    return std::string(load_credentials() ? STATUS_SAVED : STATUS_NOT_SAVED);
  } catch (const CredentialError&) {
    return std::string(STATUS_UNREADABLE);
  }
}

LoginPreferences load_login_preferences() {
  // A missing file yields an empty object, so both switches are off and the user name is empty; a
  // damaged file still throws.
  const Json payload = _load_protected_json(LOGIN_PREFERENCES_PATH(), PREFERENCES_LABEL).value_or(Json::object());
  LoginPreferences prefs;
  prefs.remember_username = is_json_true(payload, "remember_username");
  prefs.auto_login = is_json_true(payload, "auto_login");
  // The user name is used only while remember_username is true, so a name left in a file whose
  // switch is off is ignored.
  if (prefs.remember_username) prefs.username = stripped(field_text(payload, "username"));
  return prefs;
}

void save_login_preferences(std::string_view username, bool remember_username, bool auto_login) {
  Json record{{"remember_username", remember_username}, {"auto_login", auto_login}};
  // Example: (" bob ", false, true) writes {"remember_username":false,"auto_login":true} with no
  // user name member.
  if (remember_username) record["username"] = stripped(username);
  _save_protected_json(LOGIN_PREFERENCES_PATH(), record, "QIV login preferences");
}

void save_api_session(std::string_view access_token, std::string_view username, std::string_view expires_at,
                      std::string_view user_id) {
  // Token and user name are stripped and must stay non-empty; expires_at and user_id are kept
  // exactly as given.
  ApiSessionRecord record{stripped(access_token), stripped(username), std::string(expires_at), std::string(user_id)};
  if (record.access_token.empty() || record.username.empty()) refuse("QIV API 登录状态不完整。");
  _save_protected_json(API_SESSION_PATH(), record.to_json(), "QIV API bearer session");
}

std::optional<ApiSessionRecord> load_api_session() {
  std::optional<Json> payload = _load_protected_json(API_SESSION_PATH(), API_SESSION_LABEL);
  if (!payload) return std::nullopt;
  // Strips the same two members the save strips, so a padded token in an edited file reads as the
  // save would have written it.
  ApiSessionRecord record{stripped(field_text(*payload, "access_token")), stripped(field_text(*payload, "username")),
                          field_text(*payload, "expires_at"), field_text(*payload, "user_id")};
  if (record.access_token.empty() || record.username.empty()) refuse("QIV API 登录状态不完整，请重新登录。");
  return record;
}

void clear_api_session() { _clear_path(API_SESSION_PATH()); }

void save_support_session(std::string_view session_token, std::string_view expires_at,
                          std::string_view conversation_id, std::string_view authenticated_conversation_id,
                          std::string_view authenticated_account_id) {
  SupportSessionState record{stripped(session_token), std::string(expires_at), stripped(conversation_id),
                             stripped(authenticated_conversation_id), stripped(authenticated_account_id)};
  // Either value is enough: a session with token "" and authenticated conversation id "c1" is
  // accepted, and only both empty is refused.
  if (record.session_token.empty() && record.authenticated_conversation_id.empty()) refuse("QIV 客服会话不完整。");
  _save_protected_json(SUPPORT_SESSION_PATH(), record.to_json(), "QIV support session and recovery state");
}

std::optional<SupportSessionState> load_support_session() {
  std::optional<Json> payload = _load_protected_json(SUPPORT_SESSION_PATH(), SUPPORT_LABEL);
  if (!payload) return std::nullopt;
  SupportSessionState record{stripped(field_text(*payload, "session_token")), field_text(*payload, "expires_at"),
                             field_text(*payload, "conversation_id"),
                             stripped(field_text(*payload, "authenticated_conversation_id")),
                             stripped(field_text(*payload, "authenticated_account_id"))};
  // The save's rule again, so a file accepted on save is also accepted on load.
  if (record.session_token.empty() && record.authenticated_conversation_id.empty()) refuse("QIV 客服会话不完整。");
  return record;
}

// A missing file is no error, so clearing twice succeeds.
void clear_support_session() { _clear_path(SUPPORT_SESSION_PATH()); }

}  // namespace qiv_credentials
