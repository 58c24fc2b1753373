#include "platform/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "util/settings.hpp"
#include "util/text.hpp"

namespace qiv::platform {
namespace fs = std::filesystem;

using settings::env_stripped;

fs::path home_folder() {
  if (auto home = settings::env("HOME"); home && !home->empty()) return fs::path(*home);
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  throw std::runtime_error("无法确定当前用户的主目录（HOME 未设置，用户数据库中也没有）。");
}

fs::path local_app_data_folder() {
  // LOCALAPPDATA wins when set, so a user (or a test) can move the data on purpose;
  // then the XDG data home, which must be absolute to count.
  if (std::string v = env_stripped("LOCALAPPDATA"); !v.empty()) return fs::path(v);
  if (std::string v = env_stripped("XDG_DATA_HOME"); !v.empty() && fs::path(v).is_absolute()) {
    return fs::path(v);
  }
  return home_folder() / ".local" / "share";
}

fs::path running_executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) throw std::runtime_error("无法确定正在运行的程序的路径（/proc/self/exe）。");
  return p;
}

}  // namespace qiv::platform
