#include "platform/linux/sealing_key.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/user_folders.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace qiv::platform::sealing_key {
namespace fs = std::filesystem;

namespace {

// Creates `dir` and its missing parents, each new folder with mode 0700.
bool make_folders(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir && !make_folders(parent)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The key's folder must be ours and closed to writes by others, who could otherwise
// swap the key file for one they know.
bool folder_is_private(const fs::path& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads the key from an open file after checking it is a private regular file of ours
// with exactly the key's length.
std::optional<Key> read_key(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(KEY_BYTES)) {
    return std::nullopt;
  }
  Key key{};
  size_t got = 0;
  while (got < KEY_BYTES) {
    ssize_t r = ::read(fd, key.data() + got, KEY_BYTES - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      sodium_memzero(key.data(), key.size());
      return std::nullopt;
    }
    got += static_cast<size_t>(r);
  }
  return key;
}

std::optional<Key> open_and_read(const fs::path& path, int& open_errno) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    open_errno = errno;
    return std::nullopt;
  }
  open_errno = 0;
  auto key = read_key(fd);
  ::close(fd);
  return key;
}

// Writes a fresh key to a private temporary file and links it into place, so that two
// processes creating the key at once end up sharing the one that won.
bool create_key_file(const fs::path& path) {
  Key key{};
  randombytes_buf(key.data(), key.size());
  std::string tmp = path.string() + "." + std::to_string(::getpid()) + "." +
                    std::to_string(randombytes_random()) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    sodium_memzero(key.data(), key.size());
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, key.data(), key.size()) && ::fsync(fd) == 0;
  sodium_memzero(key.data(), key.size());
  ok = (::close(fd) == 0) && ok;
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(tmp.c_str());
  if (ok) {
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return ok;
}

}  // namespace

fs::path key_file_path() {
  if (std::string s = settings::env_stripped("QIV_PC_SEALING_KEY_FILE"); !s.empty()) return fs::absolute(fs::path(s));
  if (std::string s = settings::env_stripped("XDG_CONFIG_HOME"); !s.empty() && fs::path(s).is_absolute()) {
    return fs::path(s) / "qiv_pc" / "sealing.key";
  }
  return home_folder() / ".config" / "qiv_pc" / "sealing.key";
}

std::optional<Key> load(bool create) {
  if (sodium_init() < 0) return std::nullopt;
  fs::path path;
  try {
    path = key_file_path();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  fs::path dir = path.parent_path();
  if (create && !make_folders(dir)) return std::nullopt;
  if (!folder_is_private(dir)) return std::nullopt;
  int open_errno = 0;
  auto key = open_and_read(path, open_errno);
  if (key || open_errno != ENOENT || !create) return key;
  if (!create_key_file(path)) return std::nullopt;
  return open_and_read(path, open_errno);
}

}  // namespace qiv::platform::sealing_key
