/*
 * Makes the app and data folders in the temporary folder and points the program's path variables
 * at them through ScopedEnv. It then reloads qiv_app_paths so the new values take effect. On
 * destruction the environment is restored first and the paths reloaded from it.
 */
#include "support/packaged_layout.hpp"

#include "qiv_app_paths/app_paths.hpp"

namespace qiv::test {

namespace fs = std::filesystem;

PackagedLayout::PackagedLayout(const std::optional<std::string>& ca_bundle) {
  // weakly_canonical gives absolute paths with the existing part of the temporary path resolved.
  app_dir_ = fs::weakly_canonical(tmp_ / "app");
  data_dir_ = fs::weakly_canonical(tmp_ / "data");
  fs::create_directories(app_dir_);
  fs::create_directories(data_dir_);
  // Held in an optional so the destructor can restore the environment before it reloads the paths.
  env_.emplace();
  env_->set("QIV_PC_FORCE_COMPILED", "1");
  env_->set("QIV_PC_APP_DIR", app_dir_.string());
  env_->set("QIV_PC_USER_DATA_DIR", data_dir_.string());
  // Unset, so an account key from the test's own environment does not reach the program.
  env_->unset("QIV_PC_ACCOUNT_KEY");
  // Sealed files get a key of the test's own, never the user's.
  env_->set("QIV_PC_SEALING_KEY_FILE", (fs::weakly_canonical(tmp_ / "sealing") / "sealing.key").string());
  qiv_app_paths::reload_for_tests();
  if (ca_bundle) install_ca_bundle(*ca_bundle);
}

PackagedLayout::~PackagedLayout() {
  env_.reset();
  // Any exception from the reload is swallowed, since it would otherwise escape the destructor.
  try {
    qiv_app_paths::reload_for_tests();
  } catch (const std::exception&) {
  }
}

fs::path PackagedLayout::ca_bundle_path() const { return app_dir_ / "qiv_public_ca_bundle.pem"; }

void PackagedLayout::install_ca_bundle(const std::string& cert_file) const {
  // overwrite_existing lets a second install replace an earlier bundle.
  fs::copy_file(cert_file, ca_bundle_path(), fs::copy_options::overwrite_existing);
}

}  // namespace qiv::test
