// Account storage keys and the switch of the rules and state files to an account.
#include <atomic>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "support/error_message.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;
namespace ap = qiv_app_paths;

// Storage keys are "acct-" followed by 32 lowercase hex characters, 37 characters in all.
constexpr const char* KEY_A = "acct-87975ec51df59a1c93ebb7e4754e5d23";  // of "user-42"
constexpr const char* KEY_B = "acct-6414173c84377ca3575e0d128c707c38";  // of "用户甲"

// Runs f and returns the message of the InvalidValueError it throws.
template <typename F>
std::string invalid_value_message(F&& f) {
  return error_message<ap::InvalidValueError>(f);
}

class AccountTest : public AppPathsTest {
 protected:
  // The data and program folders point inside the test's temporary folder, and reload makes the
  // path module read them again.
  void SetUp() override {
    AppPathsTest::SetUp();
    data_ = canon(tmp_ / "data");
    set("QIV_PC_USER_DATA_DIR", data_.string());
    set("QIV_PC_APP_DIR", canon(tmp_ / "program").string());
    ap::reload_for_tests();
  }
  fs::path data_;
};

// Surrounding whitespace is stripped before the key is made but case is kept, so "User-42" gets a
// different key; every key made passes the key check unchanged. Blank identities, including one of
// only a full-width space, are refused.
TEST_F(AccountTest, StorageKeyIsTheNamespacedSha256OfTheStrippedIdentity) {
  EXPECT_EQ(ap::account_storage_key("user-42"), KEY_A);
  EXPECT_EQ(ap::account_storage_key("  user-42\t\n"), KEY_A);
  EXPECT_EQ(ap::account_storage_key("用户甲"), KEY_B);
  EXPECT_EQ(ap::account_storage_key("User-42"), "acct-33715473b7062df8c1f775bc92485d1d");
  for (const char* id : {"user-42", "用户甲", "x", "12345678901234567890"}) {
    const std::string key = ap::account_storage_key(id);
    EXPECT_EQ(key.size(), 37u);
    EXPECT_EQ(ap::_validated_account_key(key), key);
  }
  for (const char* id : {"", "   ", "\t\u3000\n"}) {
    EXPECT_EQ(invalid_value_message([&] { ap::account_storage_key(id); }),
              "QIV account identity is required for rule storage")
        << "[" << id << "]";
  }
}

// The check strips whitespace and lowers case, so the upper-case form maps to KEY_A; it refuses a
// wrong length, a non-hex character, a wrong or absent prefix, inner whitespace, and full-width
// digits.
TEST_F(AccountTest, KeyCheckTable) {
  const std::string hex32 = "87975ec51df59a1c93ebb7e4754e5d23";
  EXPECT_EQ(ap::_validated_account_key("  ACCT-87975EC51DF59A1C93EBB7E4754E5D23 \n"), KEY_A);
  EXPECT_EQ(ap::_validated_account_key(std::string("acct-") + hex32), KEY_A);
  const std::string refused[] = {
      "",
      "   ",
      "acct-" + hex32.substr(0, 31),
      "acct-" + hex32 + "0",
      "acct-" + hex32.substr(0, 31) + "g",
      hex32,
      "acct_" + hex32,
      "acc-" + hex32,
      "xacct-" + hex32,
      "acct-" + hex32 + "x",
      "acct-" + hex32 + " x",
      "acct- " + hex32.substr(0, 31),
      "acct-" + hex32.substr(0, 16) + "\n" + hex32.substr(16),
      "acct-８７975ec51df59a1c93ebb7e4754e5d",  // full-width digits
  };
  for (const std::string& value : refused) {
    EXPECT_EQ(invalid_value_message([&] { ap::_validated_account_key(value); }),
              "QIV account rule namespace is invalid")
        << "[" << value << "]";
    // Path computation runs the same check, so a refused key never becomes a path.
    EXPECT_EQ(invalid_value_message([&] { ap::_account_paths(value); }), "QIV account rule namespace is invalid");
  }
}

// Account paths sit under data/accounts/<key>/rules; computing them changes nothing, while
// activating a key replaces only the key, the folder and the rules and state paths, leaving the
// legacy paths and files alone and creating no folders.
TEST_F(AccountTest, ActivationRebindsOnlyTheFourAccountValues) {
  fs::create_directories(data_);
  write_all(data_ / "qiv_rules_v3_3.json", "legacy rules");
  write_all(data_ / "qiv_rule_state_v3_4_auto.json", "legacy state");
  const fs::path legacy_rules = ap::LEGACY_RULES_PATH();
  const fs::path legacy_state = ap::LEGACY_STATE_PATH();

  const auto paths = ap::_account_paths(KEY_A);
  EXPECT_EQ(paths.account_dir, data_ / "accounts" / KEY_A);
  EXPECT_EQ(paths.rules_path, data_ / "accounts" / KEY_A / "rules" / "qiv_rules_v3_3.json");
  EXPECT_EQ(paths.state_path, data_ / "accounts" / KEY_A / "rules" / "qiv_rule_state_v3_4_auto.json");
  EXPECT_EQ(ap::ACCOUNT_KEY(), "");  // computing paths activates nothing

  // Activation returns the normalized key: lower case, no surrounding spaces.
  EXPECT_EQ(ap::activate_account_key(" ACCT-87975EC51DF59A1C93EBB7E4754E5D23 "), KEY_A);
  EXPECT_EQ(ap::ACCOUNT_KEY(), KEY_A);
  EXPECT_EQ(ap::ACCOUNT_DIR(), paths.account_dir);
  EXPECT_EQ(ap::RULES_PATH(), paths.rules_path);
  EXPECT_EQ(ap::STATE_PATH(), paths.state_path);
  EXPECT_EQ(ap::LEGACY_RULES_PATH(), legacy_rules);
  EXPECT_EQ(ap::LEGACY_STATE_PATH(), legacy_state);
  EXPECT_EQ(read_all(legacy_rules), "legacy rules");
  EXPECT_EQ(read_all(legacy_state), "legacy state");
  EXPECT_FALSE(fs::exists(data_ / "accounts"));

  // Refused keys leave the active account as it was.
  for (const char* bad : {"acct-123", "", "acct-87975ec51df59a1c93ebb7e4754e5d2z"}) {
    // A refused key throws before anything changes, so the earlier account stays active.
    EXPECT_EQ(invalid_value_message([&] { ap::activate_account_key(bad); }), "QIV account rule namespace is invalid");
    EXPECT_EQ(ap::ACCOUNT_KEY(), KEY_A);
    EXPECT_EQ(ap::RULES_PATH(), paths.rules_path);
  }
  EXPECT_EQ(invalid_value_message([&] { ap::activate_account_storage("  "); }),
            "QIV account identity is required for rule storage");
  EXPECT_EQ(ap::ACCOUNT_KEY(), KEY_A);

  // A later switch replaces all four.
  EXPECT_EQ(ap::activate_account_storage("用户甲"), KEY_B);
  // activate_account_storage turns the identity into the same key account_storage_key gives, and
  // the snapshot shows all four values of the new account together.
  const auto snapshot = ap::active_account();
  EXPECT_EQ(snapshot.key, KEY_B);
  EXPECT_EQ(snapshot.dir, data_ / "accounts" / KEY_B);
  EXPECT_EQ(snapshot.rules_path, data_ / "accounts" / KEY_B / "rules" / "qiv_rules_v3_3.json");
  EXPECT_EQ(snapshot.state_path, data_ / "accounts" / KEY_B / "rules" / "qiv_rule_state_v3_4_auto.json");
}

// A key inherited through QIV_PC_ACCOUNT_KEY is activated when the paths load; the raw read only
// strips it, while the active key is also lowered. The credentials file stays in the data folder
// for every account.
TEST_F(AccountTest, InheritedKeyIsActivatedAtLoad) {
  set("QIV_PC_ACCOUNT_KEY", "  ACCT-87975EC51DF59A1C93EBB7E4754E5D23\t");
  ap::reload_for_tests();
  EXPECT_EQ(ap::_inherited_account_key(), "ACCT-87975EC51DF59A1C93EBB7E4754E5D23");
  EXPECT_EQ(ap::ACCOUNT_KEY(), KEY_A);
  EXPECT_EQ(ap::RULES_PATH(), data_ / "accounts" / KEY_A / "rules" / "qiv_rules_v3_3.json");
  EXPECT_EQ(ap::STATE_PATH(), data_ / "accounts" / KEY_A / "rules" / "qiv_rule_state_v3_4_auto.json");
  EXPECT_EQ(ap::CREDENTIALS_PATH(), data_ / "qiv_credentials.dat");  // shared by every account

  // An empty or blank variable means no account, so the rules and state paths fall back to the
  // legacy ones.
  for (const char* none : {"", "   "}) {
    set("QIV_PC_ACCOUNT_KEY", none);
    ap::reload_for_tests();
    EXPECT_EQ(ap::ACCOUNT_KEY(), "");
    EXPECT_EQ(ap::RULES_PATH(), ap::LEGACY_RULES_PATH());
    EXPECT_EQ(ap::STATE_PATH(), ap::LEGACY_STATE_PATH());
  }
}

// An invalid inherited key makes the load throw, and every later read throws the same error
// because no values were ever set; the test expects that error to be catchable as
// std::invalid_argument.
TEST_F(AccountTest, InvalidInheritedKeyStopsTheLoad) {
  set("QIV_PC_ACCOUNT_KEY", "acct-not-a-key");
  EXPECT_EQ(invalid_value_message([] { ap::reload_for_tests(); }), "QIV account rule namespace is invalid");
  // The values never came to exist: every read fails the same way.
  EXPECT_EQ(invalid_value_message([] { ap::load(); }), "QIV account rule namespace is invalid");
  EXPECT_EQ(invalid_value_message([] { ap::APP_DIR(); }), "QIV account rule namespace is invalid");
  EXPECT_EQ(invalid_value_message([] { ap::CREDENTIALS_PATH(); }), "QIV account rule namespace is invalid");
  EXPECT_THROW(ap::RULES_PATH(), std::invalid_argument);
}

// Three readers take snapshots while the main thread switches accounts 2000 times; a snapshot is
// torn if it lacks a folder, if the folder name differs from the key, or if rules and state are
// not in the rules folder of that account folder.
TEST_F(AccountTest, ReadersNeverSeeAHalfDoneSwitch) {
  ap::activate_account_key(KEY_A);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const auto a = ap::active_account();
        if (!a.dir || a.rules_path.parent_path().parent_path() != *a.dir || a.dir->filename() != a.key ||
            a.state_path.parent_path() != a.rules_path.parent_path()) {
          ++torn;
        }
        (void)ap::RULES_PATH();
        (void)ap::STATE_PATH();
      }
    });
  }
  for (int i = 0; i < 2000; ++i) ap::activate_account_key(i % 2 ? KEY_A : KEY_B);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace qiv::test
