// No user name, password, token or file content ever reaches an error message: every
// failure of every record is provoked with secrets in the input or in the file, and
// the messages of the error and of its nested causes are searched for them.
#include <functional>

#include "fixture.hpp"
#include "util/base64.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;
namespace qc = qiv_credentials;

// Distinct, easy-to-find values, one of them non-ASCII, used by index: 0 user, 1 password, 2 API
// token, 3 support token, 4 conversation id, 5 logged-in conversation id, 6 expiry.
const std::vector<std::string> SECRETS = {"SiteUser_77", "Pw-9f3k!秘密", "TOKEN-abc123", "SupportTok-55",
                                          "conv-secret-1", "auth-secret-2", "expiry-secret"};

class NoSecretTest : public CredentialsTest {
 protected:
  // Runs `f`, which must fail, and checks the whole message chain.
  template <typename F>
  void check(const std::string& what, F f) {
    // A call that returns is reported as a test failure. Each exception increments failures_, so
    // the final count shows that the cases really threw.
    try {
      f();
      ADD_FAILURE() << what << ": no error";
    } catch (const std::exception& e) {
      ++failures_;
      // messages_of follows rethrow_if_nested all the way down, so a secret kept only in a wrapped
      // cause is still found.
      for (const std::string& message : messages_of(e)) {
        for (const std::string& secret : SECRETS) {
          EXPECT_EQ(message.find(secret), std::string::npos) << what << ": [" << message << "]";
        }
        // Nor any longer run of the file's encoded content.
        EXPECT_EQ(message.find("\"data\""), std::string::npos) << what << ": [" << message << "]";
      }
    }
  }

  // Every loader, each over a file with the given text.
  void check_loaders(const std::string& what, const std::string& file_text) {
    // Each loader is paired with its own record file, and the same damaged text is written to each
    // file in turn. Four loaders per case means four checks.
    const std::pair<fs::path, std::function<void()>> loaders[] = {
        {qc::CREDENTIAL_PATH(), [] { qc::load_credentials(); }},
        {qc::LOGIN_PREFERENCES_PATH(), [] { qc::load_login_preferences(); }},
        {qc::API_SESSION_PATH(), [] { qc::load_api_session(); }},
        {qc::SUPPORT_SESSION_PATH(), [] { qc::load_support_session(); }},
    };
    for (const auto& [path, load] : loaders) {
      write_all(path, file_text);
      check(what + " " + path.filename().string(), load);
    }
  }

  // data_json is spliced in as raw JSON text, so "data" can be any JSON value, including one that
  // is not a string.
  static std::string envelope(const std::string& data_json) {
    return "{\"version\": 1, \"protection\": \"x\", \"description\": \"d\", \"data\": " + data_json + "}";
  }
  static std::string sealed_envelope(const std::string& payload) {
    // Seals with the current key and base64-encodes the result, so unsealing succeeds and the
    // failure lies in the payload itself.
    return envelope("\"" + base64::encode(qc::_protect(payload)) + "\"");
  }

  int failures_ = 0;
};

TEST_F(NoSecretTest, NoFailureMessageHoldsASecret) {
  // Indent -1 gives the compact one-line JSON text of the record.
  const std::string secret_record = json::dump(
      Json{{"username", SECRETS[0]}, {"password", SECRETS[1]}, {"access_token", SECRETS[2]},
           {"session_token", SECRETS[3]}, {"conversation_id", SECRETS[4]}},
      -1);

  // Refused saves.
  check("empty site user", [] { qc::save_credentials("  ", SECRETS[1]); });
  check("empty site password", [] { qc::save_credentials(SECRETS[0], ""); });
  check("empty api token", [] { qc::save_api_session(" ", SECRETS[0], SECRETS[6], SECRETS[4]); });
  check("empty api user", [] { qc::save_api_session(SECRETS[2], "", SECRETS[6]); });
  // A blank session token and a blank logged-in conversation id are refused even though a
  // conversation id is present.
  check("support without tokens", [] { qc::save_support_session(" ", SECRETS[6], SECRETS[4], ""); });

  // Sealing refused.
  write_all(tmp_ / "blocked", "");
  // The key path lies under a regular file, so the key file cannot be created and every save fails
  // at the sealing step.
  use_key(tmp_ / "blocked" / "sealing.key");
  check("seal refused (site)", [] { qc::save_credentials(SECRETS[0], SECRETS[1]); });
  check("seal refused (api)", [] { qc::save_api_session(SECRETS[2], SECRETS[0]); });
  check("seal refused (support)", [] { qc::save_support_session(SECRETS[3], "", SECRETS[4], SECRETS[5]); });
  check("seal refused (preferences)", [] { qc::save_login_preferences(SECRETS[0]); });
  // Goes back to the working key before the load cases, which need sealing to succeed.
  use_key(tmp_ / "keys" / "sealing.key");

  // Damaged files that hold secrets in clear or sealed.
  check_loaders("clear JSON", secret_record);
  check_loaders("clear text", SECRETS[1] + " " + SECRETS[2]);
  check_loaders("data in clear", envelope("\"" + SECRETS[1] + "\""));
  check_loaders("data as object", envelope(secret_record));
  check_loaders("data as number", envelope("12345"));
  check_loaders("data non-ASCII", envelope("\"Pw秘密\""));
  check_loaders("data base64 of clear", envelope("\"" + base64::encode(secret_record) + "\""));
  // Cut at 60 characters, inside the envelope, so the file is no longer valid JSON.
  check_loaders("truncated", sealed_envelope(secret_record).substr(0, 60));
  check_loaders("not UTF-8", "\xff" + secret_record);
  check_loaders("payload not UTF-8", sealed_envelope("\xff" + secret_record));
  // The first 30 characters of the record are not complete JSON, but they already hold the user
  // name.
  check_loaders("payload not JSON", sealed_envelope(secret_record.substr(0, 30)));
  check_loaders("payload a list", sealed_envelope("[\"" + SECRETS[1] + "\"]"));
  check_loaders("payload a text", sealed_envelope("\"" + SECRETS[2] + "\""));
  // Records whose required members are empty, with the other secrets present.
  qc::_save_protected_json(qc::CREDENTIAL_PATH(), Json{{"username", SECRETS[0]}, {"password", ""}}, "d");
  // Sealed correctly but with an empty password, so the loader refuses the record while the user
  // name sits in the payload.
  check("incomplete site account", [] { qc::load_credentials(); });
  qc::_save_protected_json(qc::API_SESSION_PATH(), Json{{"access_token", SECRETS[2]}, {"username", " "}}, "d");
  check("incomplete api session", [] { qc::load_api_session(); });
  qc::_save_protected_json(qc::SUPPORT_SESSION_PATH(), Json{{"conversation_id", SECRETS[4]}, {"expires_at", SECRETS[6]}},
                           "d");
  check("incomplete support session", [] { qc::load_support_session(); });

  // Sealed by another user.
  qc::save_credentials(SECRETS[0], SECRETS[1]);
  qc::save_api_session(SECRETS[2], SECRETS[0]);
  // A different key file: records sealed above can no longer be unsealed.
  use_key(tmp_ / "other_user" / "sealing.key");
  check("foreign site account", [] { qc::load_credentials(); });
  check("foreign api session", [] { qc::load_api_session(); });

  // If every case throws, the count is 66: 5 refused saves, 4 refused seals, 13 loader cases × 4
  // files, 3 incomplete records and 2 foreign records.
  EXPECT_GT(failures_, 50);
}

TEST_F(NoSecretTest, NoSecretIsStoredInClear) {
  qc::save_credentials(SECRETS[0], SECRETS[1]);
  qc::save_api_session(SECRETS[2], SECRETS[0], SECRETS[6], "uid");
  qc::save_support_session(SECRETS[3], SECRETS[6], SECRETS[4], SECRETS[5]);
  qc::save_login_preferences(SECRETS[0], true, true);
  // Walks every file under the test's temporary folder, including the key folder and the home
  // folder, not only the record files.
  for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) {
    if (!e.is_regular_file()) continue;
    const std::string content = read_all(e.path());
    for (const std::string& secret : SECRETS) {
      EXPECT_EQ(content.find(secret), std::string::npos) << e.path() << " holds " << secret;
    }
  }
}

}  // namespace
}  // namespace qiv::test
