// The four protected records: round trips, what is stripped, refusals, and loads of
// files whose content is incomplete or holds more than the record.
#include <set>

#include "fixture.hpp"
#include "util/base64.hpp"
#include "util/json_bounded.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;
namespace qc = qiv_credentials;

class RecordsTest : public CredentialsTest {
 protected:
  // The envelope's description and the decoded payload of a protected file.
  std::pair<std::string, Json> inspect(const fs::path& path) {
    const Json envelope = *json::parse_bounded(read_all(path));
    const std::string plain = qc::_unprotect(*base64::decode_strict(envelope.at("data").get<std::string>()));
    return {envelope.at("description").get<std::string>(), *json::parse_bounded(plain)};
  }
  // Member names in the order the Json object holds them, used to check the record's member order.
  static std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
  }
};

TEST_F(RecordsTest, FilesLieInTheUserDataFolderForEveryAccount) {
  EXPECT_EQ(qc::BASE(), data_);
  EXPECT_EQ(qc::CREDENTIAL_PATH(), data_ / "qiv_credentials.dat");
  EXPECT_EQ(qc::API_SESSION_PATH(), data_ / "qiv_api_session.dat");
  EXPECT_EQ(qc::LOGIN_PREFERENCES_PATH(), data_ / "qiv_login_preferences.dat");
  EXPECT_EQ(qc::SUPPORT_SESSION_PATH(), data_ / "qiv_support_session.dat");
  // Activating storage for an account does not move the record files. They stay in the user data
  // folder.
  qiv_app_paths::activate_account_storage("user-42");
  EXPECT_EQ(qc::CREDENTIAL_PATH(), data_ / "qiv_credentials.dat");
  EXPECT_EQ(qc::SUPPORT_SESSION_PATH(), data_ / "qiv_support_session.dat");
}

TEST_F(RecordsTest, MissingFilesLoadAsAbsentAndClearQuietly) {
  EXPECT_EQ(qc::load_credentials(), std::nullopt);
  EXPECT_EQ(qc::load_api_session(), std::nullopt);
  EXPECT_EQ(qc::load_support_session(), std::nullopt);
  // Missing preferences load as defaults (both false, no user name), not as nullopt.
  EXPECT_EQ(qc::load_login_preferences(), (qc::LoginPreferences{false, false, ""}));
  EXPECT_EQ(qc::credential_status(), "not_saved");
  qc::clear_credentials();
  qc::clear_api_session();
  qc::clear_support_session();
  // Clearing records that were never saved creates no folder.
  EXPECT_FALSE(fs::exists(data_));
}

TEST_F(RecordsTest, SiteCredentialsRoundTrip) {
  // The user name is trimmed of blanks and tabs, while the password is stored exactly as given.
  qc::save_credentials("  player01 \t", "  pass word  ");
  auto [description, payload] = inspect(qc::CREDENTIAL_PATH());
  EXPECT_EQ(description, "QIV website login");
  EXPECT_EQ(json::dump(payload, -1), "{\"username\":\"player01\",\"password\":\"  pass word  \"}");
  EXPECT_EQ(qc::load_credentials(), (qc::SiteCredentials{"player01", "  pass word  "}));
  EXPECT_EQ(qc::credential_status(), "saved");
  // to_json lists only the two record members, user name first.
  EXPECT_EQ(keys(qc::load_credentials()->to_json()), (std::vector<std::string>{"username", "password"}));

  qc::save_credentials("张三", "密码");
  EXPECT_EQ(qc::load_credentials(), (qc::SiteCredentials{"张三", "密码"}));
  qc::clear_credentials();
  EXPECT_FALSE(fs::exists(qc::CREDENTIAL_PATH()));
  EXPECT_EQ(qc::credential_status(), "not_saved");
}

TEST_F(RecordsTest, SiteCredentialsRefusals) {
  qc::save_credentials("kept", "kept-pw");
  const std::string before = read_all(qc::CREDENTIAL_PATH());
  // A user name made only of blanks, including the ideographic space U+3000, counts as empty. The
  // password check only refuses empty text.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"", "", "QIV 账号不能为空。"},
      {"   ", "pw", "QIV 账号不能为空。"},
      {"\u3000", "pw", "QIV 账号不能为空。"},
      {"user", "", "QIV 密码不能为空。"},
  };
  for (const auto& [user, pw, message] : cases) {
    EXPECT_EQ(credential_error([&] { qc::save_credentials(user, pw); }), message) << "[" << user << "]";
  }
  // Refused saves leave the earlier record untouched.
  EXPECT_EQ(read_all(qc::CREDENTIAL_PATH()), before);
  // A password of blanks only is a password.
  qc::save_credentials("user", "   ");
  EXPECT_EQ(qc::load_credentials()->password, "   ");
}

TEST_F(RecordsTest, CredentialStatusTable) {
  const std::string incomplete = "QIV 登录凭据不完整，请重新保存。";
  // Each of these payloads loads as incomplete: an empty or missing password, a blank user name,
  // null, false, 0, or an array. credential_status then reports "unreadable" rather than throwing.
  const std::pair<Json, std::string> incomplete_files[] = {
      {Json{{"username", "u"}, {"password", ""}}, incomplete},
      {Json{{"username", "  "}, {"password", "p"}}, incomplete},
      {Json{{"username", "u"}}, incomplete},
      {Json{{"username", "u"}, {"password", nullptr}}, incomplete},
      {Json{{"username", "u"}, {"password", false}}, incomplete},
      {Json{{"username", "u"}, {"password", 0}}, incomplete},
      {Json{{"username", Json::array()}, {"password", "p"}}, incomplete},
  };
  for (const auto& [payload, message] : incomplete_files) {
    qc::_save_protected_json(qc::CREDENTIAL_PATH(), payload, "QIV website login");
    EXPECT_EQ(credential_error([] { qc::load_credentials(); }), message) << json::dump(payload, -1);
    EXPECT_EQ(qc::credential_status(), "unreadable");
  }
  // Non-text values: their compact JSON text.
  qc::_save_protected_json(qc::CREDENTIAL_PATH(), Json{{"username", 12345}, {"password", true}}, "d");
  // 12345 and true are accepted and turned into their compact JSON text, unlike the 0 and false
  // cases above.
  EXPECT_EQ(qc::load_credentials(), (qc::SiteCredentials{"12345", "true"}));

  qc::save_credentials("u", "p");
  // An envelope whose "data" is a number gives the damage message with TypeError.
  write_all(qc::CREDENTIAL_PATH(), "{\"data\": 1}");
  EXPECT_EQ(credential_error([] { qc::load_credentials(); }), "QIV 登录凭据文件损坏：TypeError");
  EXPECT_EQ(qc::credential_status(), "unreadable");

  qc::save_credentials("u", "p");
  use_key(tmp_ / "other_user" / "sealing.key");
  // A file sealed with another key reads as "unreadable" and gives the unseal message.
  EXPECT_EQ(qc::credential_status(), "unreadable");
  EXPECT_EQ(credential_error([] { qc::load_credentials(); }), std::string(qc::UNSEAL_FAILED_MESSAGE));
  EXPECT_TRUE(fs::exists(qc::CREDENTIAL_PATH()));  // never removed by a read
}

TEST_F(RecordsTest, LoginPreferences) {
  // The default arguments remember the user name and leave auto login off. The stored name is
  // trimmed.
  qc::save_login_preferences("  alice  ");
  auto [description, payload] = inspect(qc::LOGIN_PREFERENCES_PATH());
  EXPECT_EQ(description, "QIV login preferences");
  EXPECT_EQ(json::dump(payload, -1), "{\"remember_username\":true,\"auto_login\":false,\"username\":\"alice\"}");
  EXPECT_EQ(qc::load_login_preferences(), (qc::LoginPreferences{true, false, "alice"}));

  qc::save_login_preferences("alice", false, true);
  payload = inspect(qc::LOGIN_PREFERENCES_PATH()).second;
  // When the name is not remembered, it is left out of the payload and loads as empty text.
  EXPECT_EQ(json::dump(payload, -1), "{\"remember_username\":false,\"auto_login\":true}");
  EXPECT_EQ(qc::load_login_preferences(), (qc::LoginPreferences{false, true, ""}));

  qc::save_login_preferences("   ", true, true);
  EXPECT_EQ(qc::load_login_preferences(), (qc::LoginPreferences{true, true, ""}));

  // Only JSON true counts; a user name is read only when it is to be remembered.
  const std::pair<Json, qc::LoginPreferences> files[] = {
      {Json{{"remember_username", 1}, {"auto_login", "true"}, {"username", "bob"}}, {false, false, ""}},
      {Json{{"remember_username", "true"}, {"username", "bob"}}, {false, false, ""}},
      {Json{{"remember_username", true}, {"auto_login", 1}, {"username", " bob "}}, {true, false, "bob"}},
      {Json{{"remember_username", true}}, {true, false, ""}},
      {Json::object(), {false, false, ""}},
      {Json{{"username", "bob"}, {"auto_login", true}, {"password", "never"}}, {false, true, ""}},
  };
  for (const auto& [file, expected] : files) {
    qc::_save_protected_json(qc::LOGIN_PREFERENCES_PATH(), file, "QIV login preferences");
    EXPECT_EQ(qc::load_login_preferences(), expected) << json::dump(file, -1);
  }
  write_all(qc::LOGIN_PREFERENCES_PATH(), "broken");
  // Text that is not an envelope gives the preferences damage message.
  EXPECT_EQ(credential_error([] { qc::load_login_preferences(); }), "QIV 登录偏好文件损坏：JSONDecodeError");
  qc::_save_protected_json(qc::LOGIN_PREFERENCES_PATH(), Json::array(), "d");
  // A sealed payload that is an array gives the format-error message.
  EXPECT_EQ(credential_error([] { qc::load_login_preferences(); }), "QIV 登录偏好文件格式错误。");
}

TEST_F(RecordsTest, ApiSession) {
  // The token and the user name are trimmed, while expires_at and user_id are stored exactly as
  // given.
  qc::save_api_session("  tok-123  ", " alice ", " 2030-01-01T00:00:00Z ", " 42 ");
  auto [description, payload] = inspect(qc::API_SESSION_PATH());
  EXPECT_EQ(description, "QIV API bearer session");
  EXPECT_EQ(json::dump(payload, -1),
            "{\"access_token\":\"tok-123\",\"username\":\"alice\",\"expires_at\":\" 2030-01-01T00:00:00Z \","
            "\"user_id\":\" 42 \"}");
  EXPECT_EQ(qc::load_api_session(), (qc::ApiSessionRecord{"tok-123", "alice", " 2030-01-01T00:00:00Z ", " 42 "}));

  qc::save_api_session("tok", "alice");
  // The optional members default to empty text.
  EXPECT_EQ(qc::load_api_session(), (qc::ApiSessionRecord{"tok", "alice", "", ""}));
  EXPECT_EQ(keys(qc::load_api_session()->to_json()),
            (std::vector<std::string>{"access_token", "username", "expires_at", "user_id"}));

  const std::string before = read_all(qc::API_SESSION_PATH());
  for (auto [token, user] : {std::pair{"", "alice"}, std::pair{"tok", "  "}, std::pair{" ", ""}}) {
    // A blank token or a blank user name is refused with one message, and the stored file is not
    // changed.
    EXPECT_EQ(credential_error([&] { qc::save_api_session(token, user); }), "QIV API 登录状态不完整。");
  }
  EXPECT_EQ(read_all(qc::API_SESSION_PATH()), before);

  for (const Json& file : {Json{{"access_token", " "}, {"username", "a"}}, Json{{"access_token", "t"}},
                           Json{{"password", "x"}, {"username", "a"}}}) {
    qc::_save_protected_json(qc::API_SESSION_PATH(), file, "QIV API bearer session");
    // On load, a blank token, a missing user name or a missing token all give a different message,
    // which asks the user to log in again.
    EXPECT_EQ(credential_error([] { qc::load_api_session(); }), "QIV API 登录状态不完整，请重新登录。");
  }
  // Extra members are dropped; the record's own order is kept.
  qc::_save_protected_json(qc::API_SESSION_PATH(),
                           Json{{"user_id", "7"}, {"extra", "x"}, {"username", " bob "}, {"access_token", " t "}}, "d");
  auto loaded = qc::load_api_session();
  EXPECT_EQ(loaded, (qc::ApiSessionRecord{"t", "bob", "", "7"}));
  EXPECT_EQ(json::dump(loaded->to_json(), -1),
            "{\"access_token\":\"t\",\"username\":\"bob\",\"expires_at\":\"\",\"user_id\":\"7\"}");

  write_all(qc::API_SESSION_PATH(), "{}");
  // A file of "{}" is an envelope without "data", so the error is the KeyError damage message, not
  // an incomplete session.
  EXPECT_EQ(credential_error([] { qc::load_api_session(); }), "QIV API 登录状态文件损坏：KeyError");
  qc::clear_api_session();
  EXPECT_EQ(qc::load_api_session(), std::nullopt);
}

TEST_F(RecordsTest, SupportSession) {
  // The session token and both conversation ids are trimmed on save, while the expiry is kept
  // exactly as given.
  qc::save_support_session("  sess  ", " 2030 ", "  conv-1  ", "  auth-9  ");
  auto [description, payload] = inspect(qc::SUPPORT_SESSION_PATH());
  EXPECT_EQ(description, "QIV support session and recovery state");
  EXPECT_EQ(json::dump(payload, -1),
            "{\"session_token\":\"sess\",\"expires_at\":\" 2030 \",\"conversation_id\":\"conv-1\","
            "\"authenticated_conversation_id\":\"auth-9\"}");
  EXPECT_EQ(qc::load_support_session(), (qc::SupportSessionState{"sess", " 2030 ", "conv-1", "auth-9"}));

  // Only a logged-in conversation: accepted both ways.
  qc::save_support_session("", "", "", "auth-9");
  // A session needs a session token or a logged-in conversation id. Either one alone is enough.
  EXPECT_EQ(qc::load_support_session(), (qc::SupportSessionState{"", "", "", "auth-9"}));
  qc::save_support_session("sess");
  EXPECT_EQ(qc::load_support_session(), (qc::SupportSessionState{"sess", "", "", ""}));

  // Only an anonymous conversation id: refused on save and on load.
  const std::string before = read_all(qc::SUPPORT_SESSION_PATH());
  // A blank session token with a blank logged-in id is refused even when a conversation id is
  // present.
  EXPECT_EQ(credential_error([] { qc::save_support_session("  ", "2030", "conv-1", " "); }), "QIV 客服会话不完整。");
  EXPECT_EQ(read_all(qc::SUPPORT_SESSION_PATH()), before);
  qc::_save_protected_json(qc::SUPPORT_SESSION_PATH(), Json{{"session_token", " "}, {"conversation_id", "conv-1"}},
                           "d");
  // The same rule applies when loading a sealed file.
  EXPECT_EQ(credential_error([] { qc::load_support_session(); }), "QIV 客服会话不完整。");

  // A conversation id read from a file keeps its blanks; the others are stripped.
  qc::_save_protected_json(qc::SUPPORT_SESSION_PATH(),
                           Json{{"authenticated_conversation_id", " a "}, {"conversation_id", " c "},
                                {"expires_at", " e "}, {"session_token", " s "}, {"access_token", "x"}},
                           "d");
  auto loaded = qc::load_support_session();
  // On load, the conversation id keeps its blanks, the session token and logged-in id are trimmed,
  // the expiry is kept as is, and the unrelated access_token is dropped.
  EXPECT_EQ(loaded, (qc::SupportSessionState{"s", " e ", " c ", "a"}));
  EXPECT_EQ(keys(loaded->to_json()), (std::vector<std::string>{"session_token", "expires_at", "conversation_id",
                                                               "authenticated_conversation_id"}));

  // A payload that is plain text rather than an object gives the format-error message.
  qc::_save_protected_json(qc::SUPPORT_SESSION_PATH(), Json("text"), "d");
  EXPECT_EQ(credential_error([] { qc::load_support_session(); }), "QIV 客服会话文件格式错误。");
  qc::clear_support_session();
  EXPECT_FALSE(fs::exists(qc::SUPPORT_SESSION_PATH()));
}

TEST_F(RecordsTest, EachSaveReplacesTheWholeRecord) {
  qc::save_api_session("t1", "alice", "e1", "u1");
  qc::save_api_session("t2", "bob");
  // The second save drops the optional members instead of merging them with the first.
  EXPECT_EQ(qc::load_api_session(), (qc::ApiSessionRecord{"t2", "bob", "", ""}));
  // The records do not share a file.
  qc::save_credentials("site-user", "site-pw");
  qc::save_support_session("s");
  qc::save_login_preferences("l");
  EXPECT_EQ(qc::load_api_session()->access_token, "t2");
  EXPECT_EQ(qc::load_credentials()->username, "site-user");
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(data_)) files.insert(e.path().filename().string());
  // Exactly four files exist, one per record, and saving one record leaves the others readable.
  EXPECT_EQ(files, (std::set<std::string>{"qiv_api_session.dat", "qiv_credentials.dat",
                                          "qiv_support_session.dat", "qiv_login_preferences.dat"}));
}

}  // namespace
}  // namespace qiv::test
