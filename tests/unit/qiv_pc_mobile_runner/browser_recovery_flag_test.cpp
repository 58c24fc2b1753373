// The control program's browser recovery flag: consumed by deleting it, and only a file
// is one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qiv_pc_mobile_runner/recovery/browser_recovery_flag.hpp"
#include "support/user_data_test.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
namespace r = qiv_pc_mobile_runner;

// The flag path lies directly under the fixture's user_data_ folder, as the first check of the
// next test shows.
class BrowserRecoveryFlag : public UserDataTest {};

// A missing file is no request. An existing file makes the call return true and is deleted, so a
// second call returns false.
TEST_F(BrowserRecoveryFlag, AFlagFileIsConsumedOnce) {
  EXPECT_EQ(r::browser_recovery_request_path(), user_data_ / "browser_recovery_request.flag");
  EXPECT_FALSE(r::pc_consume_browser_recovery_request());
  std::ofstream(r::browser_recovery_request_path()) << "refresh\n";
  EXPECT_TRUE(r::pc_consume_browser_recovery_request());
  EXPECT_FALSE(fs::exists(r::browser_recovery_request_path()));
  EXPECT_FALSE(r::pc_consume_browser_recovery_request());
}

// A folder at the flag path is never a request and is left in place, whether it is empty or holds
// a file. It is removed between the two passes.
TEST_F(BrowserRecoveryFlag, AFolderOfThatNameIsNoFlagAndStays) {
  const fs::path flag = r::browser_recovery_request_path();
  for (const bool with_content : {true, false}) {
    fs::create_directories(flag);
    if (with_content) std::ofstream(flag / "kept.txt") << "x";
    EXPECT_FALSE(r::pc_consume_browser_recovery_request()) << with_content;
    EXPECT_TRUE(fs::is_directory(flag)) << with_content;
    EXPECT_EQ(fs::exists(flag / "kept.txt"), with_content);
    fs::remove_all(flag);
  }
}

}  // namespace
}  // namespace qiv::test
