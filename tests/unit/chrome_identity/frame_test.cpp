// The module frame: port, DevTools base and the shared file paths.
#include <gtest/gtest.h>

#include "support/user_data_test.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"

namespace ci = qiv_pc_chrome_identity;

namespace qiv::test {
namespace {

using FrameTest = UserDataTest;

// Checks the module's fixed values against the per-test user data folder. The DevTools port is
// 9333 and the base URL is loopback on that port. The profile folder and identity marker sit under
// the canonical user data root, and both recovery exchange files sit directly in it.
// ChromeIdentityError must be catchable as a runtime_error and keep its message.
TEST_F(FrameTest, PortBaseAndPathsFollowTheUserDataFolder) {
  EXPECT_EQ(ci::PC_CDP_PORT, 9333);
  EXPECT_EQ(ci::PC_CDP_BASE, "http://127.0.0.1:" + std::to_string(ci::PC_CDP_PORT));
  const auto root = std::filesystem::canonical(user_data_);
  EXPECT_EQ(ci::PROFILE_DIR(), root / "chrome_mobile_profile");
  EXPECT_EQ(ci::IDENTITY_PATH(), root / "chrome_mobile_profile" / "v3_chrome_identity.json");
  EXPECT_EQ(ci::APP_RECOVERY_REQUEST_PATH(), root / "app_window_recovery_request.json");
  EXPECT_EQ(ci::APP_RECOVERY_RESPONSE_PATH(), root / "app_window_recovery_response.json");
}

TEST(ChromeIdentityErrorTest, IsARuntimeErrorCarryingItsMessage) {
  try {
    throw ci::ChromeIdentityError("V3 Chrome 启动超时。");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "V3 Chrome 启动超时。");
  }
}

}  // namespace
}  // namespace qiv::test
