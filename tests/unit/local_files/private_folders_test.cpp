// The user data folder, its sub-folders and the logs are the user's alone: created
// 0700 / 0600, and folders or logs left open by an earlier version are tightened with
// everything in them kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/private_files.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/json_file.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;

// Stats the path and keeps the permission bits with the setuid, setgid and sticky bits, since the
// 07777 mask drops the file-type bits. A failed stat records a non-fatal failure and leaves st
// zeroed, so the mode returned is 0 and the caller's comparison fails too.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each test gets a fresh temporary user data folder. The account key is unset, and the paths are
// reloaded after the variables change so that the new values take effect. TearDown unsets the
// folder and reloads again, so no later test sees this temporary path.
class PrivateFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("QIV_PC_ACCOUNT_KEY");
    env_.set("QIV_PC_USER_DATA_DIR", (tmp_ / "data").string());
    qiv_app_paths::reload_for_tests();
  }
  void TearDown() override {
    env_.unset("QIV_PC_USER_DATA_DIR");
    qiv_app_paths::reload_for_tests();
  }
  // Declared before env_, so env_ is destroyed first and the environment is restored before the
  // temporary folder goes away.
  TempDir tmp_;
  ScopedEnv env_;
};

TEST_F(PrivateFoldersTest, FoldersAreCreatedForTheUserAlone) {
  // The account must be activated before the folders are ensured. ACCOUNT_DIR is dereferenced
  // below, so it has to hold a value by then.
  qiv_app_paths::activate_account_storage("user-42");
  qiv_app_paths::ensure_user_data_dirs();
  const fs::path account = *qiv_app_paths::ACCOUNT_DIR();
  for (const fs::path& folder : {qiv_app_paths::USER_DATA_DIR(), qiv_app_paths::LOG_DIR(),
                                 qiv_app_paths::ACCOUNTS_DIR(), account}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  // A document written into a folder that is not there yet makes it the same way.
  const fs::path deeper = qiv_app_paths::USER_DATA_DIR() / "new" / "deeper" / "doc.json";
  // Neither "new" nor "deeper" exists yet, so the atomic write itself must create both levels with
  // mode 0700.
  json::write_json_atomic(deeper, json::tmp_appending(deeper), Json::object());
  EXPECT_EQ(mode_of(deeper.parent_path()), 0700u);
  EXPECT_EQ(mode_of(deeper.parent_path().parent_path()), 0700u);
}

TEST_F(PrivateFoldersTest, OpenFoldersAreTightenedAndKeepEverything) {
  const fs::path data = qiv_app_paths::USER_DATA_DIR();
  const fs::path account = qiv_app_paths::ACCOUNTS_DIR() / "old-account";
  // The folders and files are made first, while they are writable, and only then are all four
  // opened to 0755.
  fs::create_directories(account);
  fs::create_directories(qiv_app_paths::LOG_DIR());
  write_all(account / "qiv_rules_v3_3.json", "{\"rules\": []}");
  write_all(data / "qiv_rule_state_v3_4_auto.json", "state");
  for (const fs::path& folder : {data, qiv_app_paths::LOG_DIR(), qiv_app_paths::ACCOUNTS_DIR(), account}) {
    // fs::perms(0755) replaces the bits outright, so each folder ends up exactly group- and
    // world-readable, whatever mode it was created with.
    fs::permissions(folder, fs::perms(0755));
  }
  qiv_app_paths::tighten_user_data_dirs();
  for (const fs::path& folder : {data, qiv_app_paths::LOG_DIR(), qiv_app_paths::ACCOUNTS_DIR(), account}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  // The file contents are compared byte for byte, so tightening must change modes only and never
  // rewrite or remove what is inside.
  EXPECT_EQ(read_all(account / "qiv_rules_v3_3.json"), "{\"rules\": []}");
  EXPECT_EQ(read_all(data / "qiv_rule_state_v3_4_auto.json"), "state");
}

TEST_F(PrivateFoldersTest, LogsAreTheUsersAloneAndKeepTheirLines) {
  const fs::path log = tmp_ / "PC_CONTROL.log";
  // Each pass opens, appends one line and closes. The file is then loosened to 0644, so the second
  // pass and the final open each start from an existing loose log.
  for (const char* line : {"first\n", "second\n"}) {
    std::FILE* f = platform::open_private_log(log);
    ASSERT_NE(f, nullptr);
    std::fputs(line, f);
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(mode_of(log), 0600u);
    fs::permissions(log, fs::perms(0644));  // as an earlier version left it
  }
  // This open writes nothing. Just opening has to bring the mode back to 0600, and it must not
  // truncate the log.
  std::FILE* f = platform::open_private_log(log);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(mode_of(log), 0600u);
  // Both lines in order show that every open appended rather than truncated.
  EXPECT_EQ(read_all(log), "first\nsecond\n");
}

}  // namespace
}  // namespace qiv::test
