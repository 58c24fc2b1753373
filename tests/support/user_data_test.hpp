#pragma once
// A user data folder of the test's own (its name holds a blank, as real profile paths
// may), made the program's user data folder for the length of the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_app_paths/app_paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {

class UserDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_data_ = dir_.path() / "user data";
    std::filesystem::create_directories(user_data_);
    env_.set("QIV_PC_USER_DATA_DIR", user_data_.string());
    env_.unset("QIV_PC_ACCOUNT_KEY");
    qiv_app_paths::reload_for_tests();
  }
  void TearDown() override {
    env_.unset("QIV_PC_USER_DATA_DIR");
    qiv_app_paths::reload_for_tests();
  }

  TempDir dir_;
  ScopedEnv env_;
  std::filesystem::path user_data_;
};

}  // namespace qiv::test
