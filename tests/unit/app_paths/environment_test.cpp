// The runner's environment and the creation of the data folders.
#include <set>

#include "fixture.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;
namespace ap = qiv_app_paths;

// Same key as in the account tests.
constexpr const char* KEY_A = "acct-87975ec51df59a1c93ebb7e4754e5d23";

class FoldersTest : public AppPathsTest {
 protected:
  void SetUp() override {
    AppPathsTest::SetUp();
    app_ = canon(tmp_ / "program");
    data_ = canon(tmp_ / "data");
    set("QIV_PC_APP_DIR", app_.string());
    set("QIV_PC_USER_DATA_DIR", data_.string());
    ap::reload_for_tests();
  }

  // Lists every path under root at any depth, relative to root.
  std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      out.insert(fs::relative(e.path(), root).string());
    }
    return out;
  }

  fs::path app_, data_;
};

// The result keeps unrelated variables, sets both folder variables to this process's values, and
// drops an inherited account key while no account is active; after activation the active key is
// added, giving five entries, even from an empty base. The base itself is left unchanged.
TEST_F(FoldersTest, ChildEnvironmentCarriesFoldersAndTheActiveAccountOnly) {
  const ap::Environment base{{"PATH", "/usr/bin"},
                             {"QIV_PC_ACCOUNT_KEY", "acct-00000000000000000000000000000000"},
                             {"QIV_PC_FORCE_COMPILED", "on"},
                             {"QIV_PC_APP_DIR", "/elsewhere"}};
  const ap::Environment before = base;
  ap::Environment env = ap::child_process_environment(base);
  EXPECT_EQ(base, before);
  EXPECT_EQ(env, (ap::Environment{{"PATH", "/usr/bin"},
                                  {"QIV_PC_APP_DIR", app_.string()},
                                  {"QIV_PC_FORCE_COMPILED", "on"},
                                  {"QIV_PC_USER_DATA_DIR", data_.string()}}));

  ap::activate_account_key(KEY_A);
  env = ap::child_process_environment(base);
  EXPECT_EQ(env.at("QIV_PC_ACCOUNT_KEY"), KEY_A);
  EXPECT_EQ(env.at("QIV_PC_APP_DIR"), app_.string());
  EXPECT_EQ(env.size(), 5u);
  EXPECT_EQ(ap::child_process_environment(ap::Environment{}).at("QIV_PC_ACCOUNT_KEY"), KEY_A);
}

// With no argument the process environment is the base, and a blank account key there is left out
// of the result.
TEST_F(FoldersTest, ChildEnvironmentDefaultsToThisProcessEnvironment) {
  set("QIV_TEST_MARKER", "marker value");
  set("QIV_PC_ACCOUNT_KEY", "");
  const ap::Environment env = ap::child_process_environment();
  EXPECT_EQ(env.at("QIV_TEST_MARKER"), "marker value");
  EXPECT_EQ(env.at("HOME"), home_.string());
  EXPECT_EQ(env.count("QIV_PC_ACCOUNT_KEY"), 0u);
  EXPECT_EQ(env.at("QIV_PC_USER_DATA_DIR"), data_.string());
}

// Copying the child environment into this process and reloading acts as a runner started with it,
// which must find the same folders and account paths as the control program.
TEST_F(FoldersTest, RunnerStartedWithTheChildEnvironmentSeesTheSamePaths) {
  ap::activate_account_storage("user-42");
  const ap::Environment env = ap::child_process_environment(ap::Environment{});
  const auto control = ap::active_account();
  // Become the runner: its folder variables now come from the control program only.
  set("QIV_PC_FORCE_COMPILED", "1");
  for (const auto& [name, value] : env) set(name, value);
  ap::reload_for_tests();
  EXPECT_EQ(ap::APP_DIR(), app_);
  EXPECT_EQ(ap::USER_DATA_DIR(), data_);
  EXPECT_EQ(ap::ACCOUNT_KEY(), control.key);
  EXPECT_EQ(ap::RULES_PATH(), control.rules_path);
  EXPECT_EQ(ap::STATE_PATH(), control.state_path);
}

// Before activation only the logs folder is made, repeat calls are harmless and the program folder
// is not created; afterwards accounts/<key>/rules is made too, but no rules file.
TEST_F(FoldersTest, EnsureUserDataDirsBeforeAndAfterActivation) {
  ap::ensure_user_data_dirs();
  EXPECT_EQ(tree(data_), (std::set<std::string>{"logs"}));
  ap::ensure_user_data_dirs();  // existing folders are no error
  EXPECT_FALSE(fs::exists(app_));

  ap::activate_account_key(KEY_A);
  ap::ensure_user_data_dirs();
  const std::string acct = std::string("accounts/") + KEY_A;
  EXPECT_EQ(tree(data_), (std::set<std::string>{"logs", "accounts", acct, acct + "/rules"}));
  EXPECT_TRUE(fs::is_directory(ap::RULES_PATH().parent_path()));
  EXPECT_FALSE(fs::exists(ap::RULES_PATH()));
}

// A file where a folder belongs makes the call throw the filesystem error; folders made before the
// failure stay, so logs exists even though accounts failed.
TEST_F(FoldersTest, EnsureUserDataDirsReportsTheSystemErrorAndKeepsWhatItMade) {
  fs::create_directories(data_);
  write_all(data_ / "logs", "a file where the log folder should be");
  EXPECT_THROW(ap::ensure_user_data_dirs(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(data_));

  set("QIV_PC_USER_DATA_DIR", (tmp_ / "fresh" / "data").string());
  ap::reload_for_tests();
  ap::activate_account_key(KEY_A);
  write_all(tmp_ / "fresh" / "data" / "accounts", "");
  EXPECT_THROW(ap::ensure_user_data_dirs(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(tmp_ / "fresh" / "data" / "logs"));
}

}  // namespace
}  // namespace qiv::test
