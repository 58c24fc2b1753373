#pragma once
// A packaged folder layout in a temporary folder for the length of a test: program
// folder "app" (where the CA bundle of the vendor client lives) and user data folder
// "data", selected through the environment and loaded into qiv_app_paths, and a
// sealing key of its own for protected files. The environment and the path values
// are put back afterwards.
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {

class PackagedLayout {
 public:
  // `ca_bundle`: certificate file copied in as qiv_public_ca_bundle.pem (none: no bundle).
  explicit PackagedLayout(const std::optional<std::string>& ca_bundle = std::nullopt);
  ~PackagedLayout();
  PackagedLayout(const PackagedLayout&) = delete;
  PackagedLayout& operator=(const PackagedLayout&) = delete;

  const std::filesystem::path& app_dir() const { return app_dir_; }
  const std::filesystem::path& user_data_dir() const { return data_dir_; }
  std::filesystem::path ca_bundle_path() const;  // where the bundle belongs
  void install_ca_bundle(const std::string& cert_file) const;
  // Both folders stay on disk after the layout goes (its environment is still put back).
  void keep() { tmp_.keep(); }

 private:
  TempDir tmp_;
  std::filesystem::path app_dir_;
  std::filesystem::path data_dir_;
  std::optional<ScopedEnv> env_;
};

}  // namespace qiv::test
