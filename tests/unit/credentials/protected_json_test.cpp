// The protected file layer: envelope layout, whole-file writes, and every way a
// protected file can fail to read.
#include "qiv_credentials/protected_json.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "fixture.hpp"
#include "support/unprivileged.hpp"
#include "platform/sealed_storage.hpp"
#include "util/base64.hpp"
#include "util/json_bounded.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;
namespace qc = qiv_credentials;

// The label each failure message begins with. It is passed to every _load_protected_json call.
constexpr const char* LABEL = "QIV 登录凭据文件";
// The one message used for every unsealing refusal, whatever its cause.
const std::string UNSEAL = std::string(qc::UNSEAL_FAILED_MESSAGE);

class ProtectedJsonTest : public CredentialsTest {
 protected:
  // The same file name as the site-account record, in the fixture's data folder.
  fs::path file() const { return data_ / "qiv_credentials.dat"; }

  // An envelope around `data`, written as-is.
  void write_envelope(const Json& data) {
    // Writes whatever value it is given as "data", bypassing the save path, so malformed envelopes
    // can be built.
    write_all(file(), json::dump(Json{{"version", 1}, {"protection", "x"}, {"description", "d"}, {"data", data}}));
  }
  // An envelope around the sealed form of arbitrary payload bytes.
  void write_sealed_bytes(const std::string& payload) { write_envelope(base64::encode(qc::_protect(payload))); }

  // Runs a load that must throw a CredentialError and returns its message.
  std::string load_error() { return credential_error([&] { qc::_load_protected_json(file(), LABEL); }); }
};

TEST_F(ProtectedJsonTest, FileLayout) {
  qc::_save_protected_json(file(), Json{{"username", "张三"}, {"password", " p w "}}, "QIV website login");
  const std::string text = read_all(file());
  ASSERT_FALSE(text.empty());
  // Pretty-printed with two-space indentation and LF line ends, "version" comes first, and the
  // file ends at '}' with no trailing newline.
  EXPECT_EQ(text.substr(0, 2), "{\n");
  EXPECT_EQ(text.substr(2, 15), "  \"version\": 1,");
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find("\r"), std::string::npos);
  // Neither the user name nor the password appears in the file text.
  EXPECT_EQ(text.find("张三"), std::string::npos);
  EXPECT_EQ(text.find("p w"), std::string::npos);

  const Json envelope = *json::parse_bounded(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : envelope.items()) keys.push_back(k);
  // Member order in the envelope is fixed: version, protection, description, data.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "protection", "description", "data"}));
  EXPECT_EQ(envelope["version"], 1);
  EXPECT_TRUE(envelope["version"].is_number_integer());
  EXPECT_EQ(envelope["protection"], "libsodium-xchacha20poly1305-current-user");
  EXPECT_EQ(envelope["protection"], std::string(qiv::platform::sealed_storage::protection_name()));
  EXPECT_EQ(envelope["description"], "QIV website login");
  // Re-dumping the parsed envelope with indent 2 reproduces the file byte for byte, which pins the
  // whole layout.
  EXPECT_EQ(json::dump(envelope, 2), text);

  // The sealed payload is the record's compact JSON, non-ASCII kept as UTF-8.
  auto sealed = base64::decode_strict(envelope["data"].get<std::string>());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(qc::_unprotect(*sealed), "{\"username\":\"张三\",\"password\":\" p w \"}");

  EXPECT_EQ(qc::_load_protected_json(file(), LABEL), (Json{{"username", "张三"}, {"password", " p w "}}));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // No group or other permission bits are set, so only the owner can read or write the file.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(ProtectedJsonTest, SaveCreatesFoldersAndReplacesAStaleTemporary) {
  const fs::path deep = tmp_ / "a" / "b" / "c" / "qiv_api_session.dat";
  // A leftover temporary uses the target name plus ".tmp". The save must overwrite it rather than
  // fail.
  write_all(fs::path(deep.string() + ".tmp"), "left over from a failed save");
  qc::_save_protected_json(deep, Json{{"k", "v"}}, "desc");
  // The temporary is renamed onto the target, so none is left behind.
  EXPECT_FALSE(fs::exists(deep.string() + ".tmp"));
  EXPECT_EQ(qc::_load_protected_json(deep, LABEL), (Json{{"k", "v"}}));
  qc::_save_protected_json(deep, Json{{"k", "w"}}, "desc");
  EXPECT_EQ(qc::_load_protected_json(deep, LABEL), (Json{{"k", "w"}}));
  // After two saves the folder holds exactly one entry, the record itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ProtectedJsonTest, SealingFailureTouchesNothing) {
  write_all(tmp_ / "blocked", "");
  use_key(tmp_ / "blocked" / "sealing.key");
  const fs::path target = tmp_ / "new_folder" / "qiv_credentials.dat";
  // Sealing fails because the key path lies under a regular file, and the save reports its sealing
  // message.
  EXPECT_EQ(credential_error([&] { qc::_save_protected_json(target, Json{{"a", "b"}}, "d"); }),
            "无法用当前 Linux 用户的密钥加密 QIV 登录凭据。");
  // Sealing happens before any folder is made, so a failed save does not even create the parent
  // folder.
  EXPECT_FALSE(fs::exists(target.parent_path()));

  use_key(tmp_ / "keys" / "sealing.key");
  qc::_save_protected_json(file(), Json{{"a", "old"}}, "d");
  const std::string before = read_all(file());
  use_key(tmp_ / "blocked" / "sealing.key");
  EXPECT_EQ(credential_error([&] { qc::_save_protected_json(file(), Json{{"a", "new"}}, "d"); }),
            "无法用当前 Linux 用户的密钥加密 QIV 登录凭据。");
  // The earlier record stays byte for byte, and no temporary is left.
  EXPECT_EQ(read_all(file()), before);
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

TEST_F(ProtectedJsonTest, MissingFilesReadAsAbsentAndClearQuietly) {
  // A missing file loads as nullopt, and the read creates no folder.
  EXPECT_EQ(qc::_load_protected_json(file(), LABEL), std::nullopt);
  EXPECT_FALSE(fs::exists(data_));
  // Clearing a file that does not exist is not an error.
  qc::_clear_path(file());
  EXPECT_FALSE(fs::exists(data_));

  qc::_save_protected_json(file(), Json{{"a", "b"}}, "d");
  qc::_clear_path(file());
  EXPECT_FALSE(fs::exists(file()));

  // Other failures of the delete are the system's own error.
  fs::create_directories(file());
  // A directory at the record's path cannot be deleted as a file. The filesystem_error is passed
  // on unchanged, and the directory stays.
  EXPECT_THROW(qc::_clear_path(file()), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(ProtectedJsonTest, EnvelopeMembersOtherThanDataAreIgnored) {
  const std::string data = base64::encode(qc::_protect("{\"a\":\"b\"}"));
  // Only "data" is read. Another version, another protection name, a non-text description, or
  // extra members all still load.
  const Json envelopes[] = {
      Json{{"version", 2}, {"protection", "something else"}, {"description", 7}, {"data", data}},
      Json{{"data", data}},
      Json{{"data", data}, {"extra", Json::array({1, 2})}, {"version", "one"}},
  };
  for (const Json& env : envelopes) {
    write_all(file(), json::dump(env));
    EXPECT_EQ(qc::_load_protected_json(file(), LABEL), (Json{{"a", "b"}})) << json::dump(env, -1);
  }
  // Either line end.
  write_all(file(), "{\r\n  \"version\": 1,\r\n  \"data\": \"" + data + "\"\r\n}");
  // The envelope may use CRLF line ends.
  EXPECT_EQ(qc::_load_protected_json(file(), LABEL), (Json{{"a", "b"}}));
}

TEST_F(ProtectedJsonTest, EveryFailureKindHasItsMessage) {
  // Damage messages are the label, this suffix, then a failure kind name.
  const std::string damaged = std::string(LABEL) + "损坏：";
  qc::_save_protected_json(file(), Json{{"username", "u"}, {"password", "p"}}, "QIV website login");
  const std::string good = read_all(file());
  const std::string good_data = json::parse_bounded(good)->at("data").get<std::string>();
  const std::string sealed = *base64::decode_strict(good_data);
  std::string tampered = sealed;
  // Flips one bit in the middle sealed byte, to check that a change anywhere in the sealed bytes
  // is caught.
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x40);

  struct Case {
    const char* what;
    std::string file_text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"bytes not UTF-8", "{\"data\": \"\xff\xfe\"}", damaged + "UnicodeDecodeError"},
      {"not JSON", "not json at all", damaged + "JSONDecodeError"},
      {"empty file", "", damaged + "JSONDecodeError"},
      {"truncated file", good.substr(0, good.size() / 2), damaged + "JSONDecodeError"},
      {"byte-order mark", "\xEF\xBB\xBF" + good, damaged + "JSONDecodeError"},
      {"nested 100,000 deep", "{\"data\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       damaged + "JSONDecodeError"},
      {"array", "[1, 2]", damaged + "TypeError"},
      {"text", "\"data\"", damaged + "TypeError"},
      {"number", "12", damaged + "TypeError"},
      {"null", "null", damaged + "TypeError"},
      {"true", "true", damaged + "TypeError"},
      {"no data", "{\"version\": 1}", damaged + "KeyError"},
      {"empty object", "{}", damaged + "KeyError"},
      {"data number", "{\"data\": 5}", damaged + "TypeError"},
      {"data null", "{\"data\": null}", damaged + "TypeError"},
      {"data list", "{\"data\": [\"QUJD\"]}", damaged + "TypeError"},
      {"data object", "{\"data\": {}}", damaged + "TypeError"},
      {"data non-ASCII", "{\"data\": \"QUJD选\"}", damaged + "ValueError"},
      {"data escaped non-ASCII", "{\"data\": \"QUJ\\u00e9\"}", damaged + "ValueError"},
      {"data with space", "{\"data\": \"QUJD QUJD\"}", damaged + "Error"},
      {"data with line break", "{\"data\": \"QUJD\\nQUJD\"}", damaged + "Error"},
      {"data with trailing line break", "{\"data\": \"" + good_data + "\\n\"}", damaged + "Error"},
      {"data missing padding", "{\"data\": \"QQ\"}", damaged + "Error"},
      {"data cut short", "{\"data\": \"" + good_data.substr(0, good_data.size() - 1) + "\"}", damaged + "Error"},
      {"data bad character", "{\"data\": \"QU*D\"}", damaged + "Error"},
      {"data empty", "{\"data\": \"\"}", UNSEAL},
      {"data not sealed", "{\"data\": \"" + base64::encode("{\"username\":\"u\"}") + "\"}", UNSEAL},
      {"sealed bytes cut short",
       "{\"data\": \"" + base64::encode(sealed.substr(0, sealed.size() - 1)) + "\"}", UNSEAL},
      {"sealed bytes tampered", "{\"data\": \"" + base64::encode(tampered) + "\"}", UNSEAL},
  };
  for (const Case& c : cases) {
    write_all(file(), c.file_text);
    try {
      qc::_load_protected_json(file(), LABEL);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const qc::CredentialError& e) {
      // The whole message is compared exactly, not only its prefix.
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
      // A damaged file carries its cause; the unsealing refusal is reported as it is.
      bool nested = false;
      try {
        std::rethrow_if_nested(e);
      } catch (...) {
        nested = true;
      }
      // A damaged-file error carries its cause nested inside it, while the unseal error has no
      // nested cause.
      EXPECT_EQ(nested, c.message != UNSEAL) << c.what;
    }
    // Every failed read leaves the file exactly as it was.
    EXPECT_EQ(read_all(file()), c.file_text) << c.what << ": a read must not change the file";
  }
}

TEST_F(ProtectedJsonTest, UnsealedPayloadFailures) {
  const std::string damaged = std::string(LABEL) + "损坏：";
  // Problems decoding the unsealed bytes (not UTF-8, broken JSON, byte-order mark, empty) are
  // damage. Valid JSON that is not an object gives the format-error message, which has no damage
  // prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"\xff{}", damaged + "UnicodeDecodeError"},
      {"{\"a\":", damaged + "JSONDecodeError"},
      {"\xEF\xBB\xBF{}", damaged + "JSONDecodeError"},
      {"", damaged + "JSONDecodeError"},
      {"[1,2]", std::string(LABEL) + "格式错误。"},
      {"\"text\"", std::string(LABEL) + "格式错误。"},
      {"null", std::string(LABEL) + "格式错误。"},
  };
  for (const auto& [payload, message] : cases) {
    write_sealed_bytes(payload);
    EXPECT_EQ(load_error(), message) << "[" << payload << "]";
  }
  write_sealed_bytes("{}");
  // The object check is the only shape check at this layer: an empty object loads as is.
  EXPECT_EQ(qc::_load_protected_json(file(), LABEL), Json::object());
}

TEST_F(ProtectedJsonTest, FileOfAnotherUserReadsAsUnsealable) {
  qc::_save_protected_json(file(), Json{{"a", "b"}}, "d");
  // Another key cannot unseal the file. Going back to the first key reads it again, so the failed
  // read left it intact.
  use_key(tmp_ / "other_user" / "sealing.key");
  EXPECT_EQ(load_error(), UNSEAL);
  use_key(tmp_ / "keys" / "sealing.key");
  EXPECT_EQ(qc::_load_protected_json(file(), LABEL), (Json{{"a", "b"}}));
}

TEST_F(ProtectedJsonTest, FilesThatCannotBeReadNameTheSystemFailure) {
  fs::create_directories(file());
  // A directory at the file's path cannot be read, and this maps to OSError.
  EXPECT_EQ(load_error(), std::string(LABEL) + "损坏：OSError");

  // Permission denied and operation not permitted both map to PermissionError, and a missing file
  // maps to FileNotFoundError. Every other code, including is_a_directory and io_error, maps to
  // OSError.
  EXPECT_EQ(qc::_io_failure_kind(std::make_error_code(std::errc::permission_denied)), "PermissionError");
  EXPECT_EQ(qc::_io_failure_kind(std::make_error_code(std::errc::operation_not_permitted)), "PermissionError");
  EXPECT_EQ(qc::_io_failure_kind(std::make_error_code(std::errc::no_such_file_or_directory)), "FileNotFoundError");
  EXPECT_EQ(qc::_io_failure_kind(std::make_error_code(std::errc::is_a_directory)), "OSError");
  EXPECT_EQ(qc::_io_failure_kind(std::make_error_code(std::errc::io_error)), "OSError");
}

TEST_F(ProtectedJsonTest, FileWithoutReadAccessIsAPermissionError) {
  // The superuser ignores permission bits, so the body runs through run_with_access_rights. It
  // returns false when it could not run the body, and the test is skipped.
  const bool ran = run_with_access_rights({tmp_.path()}, [&] {
    qc::_save_protected_json(file(), Json{{"a", "b"}}, "d");
    fs::permissions(file(), fs::perms::none);
    EXPECT_EQ(load_error(), std::string(LABEL) + "损坏：PermissionError");
  });
  if (!ran) GTEST_SKIP() << "the superuser has no unprivileged user to run as";
}

TEST_F(ProtectedJsonTest, RecordTextMustBeUtf8) {
  // Invalid UTF-8 in the record is a std::invalid_argument, not a CredentialError, and nothing is
  // written.
  EXPECT_THROW(qc::_save_protected_json(file(), Json{{"password", "\xff"}}, "d"), std::invalid_argument);
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace qiv::test
