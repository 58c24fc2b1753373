#pragma once
// A fresh folder below the system's temporary folder, removed with its content when
// the object goes out of scope.
#include <filesystem>
#include <string>

namespace qiv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The folder and its content stay when the object goes.
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// Reads a whole file as bytes (empty when missing).
std::string read_all(const std::filesystem::path& p);
void write_all(const std::filesystem::path& p, const std::string& bytes);

}  // namespace qiv::test
