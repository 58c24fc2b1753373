#pragma once
// Each test starts from a clean environment for the folder variables, with HOME in a
// temporary folder, and recomputes the values; the environment and the values are put
// back afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "qiv_app_paths/app_paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {

class AppPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.emplace();
    for (const char* name : {"QIV_PC_FORCE_COMPILED", "QIV_PC_APP_DIR", "QIV_PC_USER_DATA_DIR",
                             "QIV_PC_ACCOUNT_KEY", "LOCALAPPDATA", "XDG_DATA_HOME"}) {
      env_->unset(name);
    }
    home_ = canon(tmp_ / "home");
    std::filesystem::create_directories(home_);
    env_->set("HOME", home_.string());
    qiv_app_paths::reload_for_tests();
  }

  void TearDown() override {
    env_.reset();
    try {
      qiv_app_paths::reload_for_tests();
    } catch (const std::exception&) {
    }
  }

  void set(const std::string& name, const std::string& value) { env_->set(name, value); }
  void unset(const std::string& name) { env_->unset(name); }

  static std::filesystem::path canon(const std::filesystem::path& p) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(p));
  }

  TempDir tmp_;
  std::filesystem::path home_;

 private:
  std::optional<ScopedEnv> env_;
};

}  // namespace qiv::test
