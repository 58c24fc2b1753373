/*
 * Creates folders and log files for the current user only. New folders get mode 0700 and log files
 * 0600, and existing ones with other permission bits are reset to those modes. make_private_folder
 * makes just the missing levels of a path, and tighten_private_folder fixes an existing folder.
 * open_private_log opens a log for appending. The folder functions throw through throw_file_error;
 * the log opener returns nullptr with errno kept.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "util/json_file.hpp"

namespace qiv::platform {
namespace fs = std::filesystem;

namespace {
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

using qiv::json::throw_file_error;
}  // namespace

void make_private_folder(const fs::path& folder) {
  // The missing levels, outermost first.
  std::vector<fs::path> missing;
  // Walks upward until a level exists, stopping at the root, whose parent_path is itself.
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) throw_file_error("无法查看文件夹", p, errno);
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is tolerated so that a folder made meanwhile by another process does not fail the
    // call.
    if (::mkdir(it->c_str(), kFolderMode) != 0 && errno != EEXIST) throw_file_error("无法创建文件夹", *it, errno);
  }
}

void tighten_private_folder(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw_file_error("无法查看文件夹", folder, errno);
  }
  if (!S_ISDIR(st.st_mode)) throw_file_error("不是文件夹", folder, ENOTDIR);
  if ((st.st_mode & 07777) != kFolderMode && ::chmod(folder.c_str(), kFolderMode) != 0) {
    throw_file_error("无法将文件夹设为仅本用户可访问", folder, errno);
  }
}

std::FILE* open_private_log(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, kFileMode);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Only a regular file has its mode changed; a device such as /dev/null used as the log is left
  // as it is.
  if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && (st.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0)) {
    const int e = errno;
    ::close(fd);
    // errno is restored after close so the caller sees the fstat or fchmod failure.
    errno = e;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "ab");
  if (!f) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

}  // namespace qiv::platform
