#pragma once
// Each test gets its own user data folder and its own sealing key file, and puts the
// environment and the path values back afterwards.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_credentials/credentials.hpp"
#include "support/error_message.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.emplace();
    env_->unset("QIV_PC_ACCOUNT_KEY");
    env_->set("HOME", (tmp_ / "home").string());
    env_->set("QIV_PC_APP_DIR", (tmp_ / "program").string());
    env_->set("QIV_PC_USER_DATA_DIR", (tmp_ / "data").string());
    use_key(tmp_ / "keys" / "sealing.key");
    qiv_app_paths::reload_for_tests();
    data_ = qiv_app_paths::USER_DATA_DIR();
  }

  void TearDown() override {
    env_.reset();
    try {
      qiv_app_paths::reload_for_tests();
    } catch (const std::exception&) {
    }
  }

  // Seals and unseals with the key in `key_file` from now on (another user's key).
  void use_key(const std::filesystem::path& key_file) { env_->set("QIV_PC_SEALING_KEY_FILE", key_file.string()); }
  void set_env(const std::string& name, const std::string& value) { env_->set(name, value); }
  void unset_env(const std::string& name) { env_->unset(name); }

  TempDir tmp_;
  std::filesystem::path data_;

 private:
  std::optional<ScopedEnv> env_;
};

// The messages of an exception and of every exception nested in it.
inline std::vector<std::string> messages_of(const std::exception& e) {
  std::vector<std::string> out{e.what()};
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    auto more = messages_of(inner);
    out.insert(out.end(), more.begin(), more.end());
  } catch (...) {
    out.push_back("<non-standard nested exception>");
  }
  return out;
}

// Message of the CredentialError `f` throws.
template <typename F>
std::string credential_error(F&& f) {
  return error_message<qiv_credentials::CredentialError>(f);
}

}  // namespace qiv::test
