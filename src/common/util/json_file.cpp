/*
 * Replaces whole files so that a failed write leaves the target's previous content, and reads
 * files under a size cap. write_file_atomic creates a fresh temporary exclusively, writes every
 * byte, flushes it through fsync_slot and closes it. It then renames the temporary onto the target
 * and flushes the folder. Each failing step throws through throw_file_error, which builds the
 * user's text and keeps the errno as the error code. read_file opens without blocking, refuses
 * anything that is not a regular file within the cap, and reads until end of file. Every flush
 * goes through fsync_slot, so that hook can be replaced.
 */
#include "util/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/private_files.hpp"
#include "util/crash_point.hpp"

namespace qiv::json {
namespace fs = std::filesystem;

std::string dump(const Json& value, int indent) {
  // The strict handler makes dump throw on ill-formed UTF-8 in a string instead of altering it,
  // and false keeps non-ASCII as raw UTF-8.
  return value.dump(indent, ' ', false, Json::error_handler_t::strict);
}

fs::path tmp_replacing_extension(const fs::path& target) {
  fs::path p = target;
  // A target with no extension gains ".tmp". Targets that differ only in extension map to the same
  // temporary.
  p.replace_extension(".tmp");
  return p;
}

fs::path tmp_appending(const fs::path& target) {
  fs::path p = target;
  p += ".tmp";
  return p;
}

fs::path tmp_unique(const fs::path& target) {
  // The process id plus wall-clock nanoseconds separate the names made by different processes and
  // by successive calls.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  fs::path p = target;
  p += "." + std::to_string(::getpid()) + "." + std::to_string(ns) + ".tmp";
  return p;
}

namespace {
void flush_or_fail(int fd, std::string_view what, const fs::path& p) {
  if (int e = fsync_slot().get()(fd); e != 0) {
    ::close(fd);
    throw_file_error(what, p, e);
  }
}

// The rename is only durable once the folder entry is on disk: a folder that cannot be
// opened or flushed makes the whole write a failure.
void fsync_dir(const fs::path& dir) {
  // A target with no folder part has an empty parent, which means the current folder.
  const fs::path folder = dir.empty() ? fs::path(".") : dir;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_file_error("无法打开文件夹以同步到磁盘", folder, errno);
  flush_or_fail(fd, "无法将文件夹同步到磁盘", folder);
  if (::close(fd) != 0) throw_file_error("无法关闭文件夹", folder, errno);
}

// A stale temporary (or anything planted at its name, a link included) is removed, and
// the new one is created exclusively without following links, so the write never goes
// through a link to some other file.
int create_fresh_tmp(const fs::path& tmp) {
  // ENOENT only means nothing stood at the name. Any other unlink failure stops the write before a
  // file is created.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) throw_file_error("无法删除残留的临时文件", tmp, errno);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw_file_error("无法创建临时文件", tmp, errno);
  return fd;
}
}  // namespace

HookSlot<int(int fd)>& fsync_slot() {
  // errno is read right after the failing fsync, before any other call can change it.
  static HookSlot<int(int fd)> slot([](int fd) { return ::fsync(fd) == 0 ? 0 : errno; });
  return slot;
}

void write_file_atomic(const fs::path& target, const fs::path& tmp, std::string_view bytes) {
  if (target.has_parent_path()) platform::make_private_folder(target.parent_path());
  int fd = create_fresh_tmp(tmp);
  const char* p = bytes.data();
  size_t left = bytes.size();
  // write may store fewer bytes than asked, so the loop advances past what was written. EINTR
  // retries with nothing written.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw_file_error("无法写入临时文件", tmp, e);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  flush_or_fail(fd, "无法将临时文件同步到磁盘", tmp);
  if (::close(fd) != 0) throw_file_error("无法关闭临时文件", tmp, errno);
  // At this point the temporary holds every byte on disk while the target is still untouched.
  crash_point("write_renaming", bytes);
  if (::rename(tmp.c_str(), target.c_str()) != 0) throw_file_error("无法替换文件", target, errno);
  // The rename counts as done only after the folder entry is flushed; until then the write is
  // treated as failed.
  fsync_dir(target.parent_path());
}

void write_json_atomic(const fs::path& target, const fs::path& tmp, const Json& value) {
  write_file_atomic(target, tmp, dump(value, 2));
}

FileError::FileError(std::string text, const fs::path& path, std::error_code code)
    : fs::filesystem_error(text, path, code), text_(std::move(text)) {}

std::string size_text(size_t bytes) {
  // Whole multiples pick the largest unit: 16777216 gives "16 MiB" and 524288 gives "512 KiB".
  // 1536 is not a multiple of 1024, so it stays "1536 字节", and 0 gives "0 字节".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " 字节";
}

namespace {
[[noreturn]] void refuse(const std::string& text, const fs::path& p, int err) {
  throw FileError(text, p, std::error_code(err, std::generic_category()));
}

std::string with_reason(std::string_view what, const fs::path& p, std::error_code code) {
  return std::string(what) + "：" + p.string() + "（" + code.message() + "）";
}

}  // namespace

void throw_file_error(std::string_view what, const fs::path& path, std::error_code code) {
  throw FileError(with_reason(what, path, code), path, code);
}

void throw_file_error(std::string_view what, const fs::path& path, int err) {
  throw_file_error(what, path, std::error_code(err, std::generic_category()));
}

namespace {
// Closes the descriptor however the read ends.
struct ClosedAtEnd {
  int fd;
  // The destructor closes the descriptor on every exit, including the throws from refuse and
  // throw_file_error.
  ~ClosedAtEnd() { ::close(fd); }
};
}  // namespace

std::optional<std::string> read_file(const fs::path& path, size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; no-ctty keeps a terminal
  // device from becoming this process's terminal before it is refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file yields nullopt; every other open failure throws.
    if (errno == ENOENT) return std::nullopt;
    const int e = errno;
    throw_file_error("无法打开文件", path, e);
  }
  ClosedAtEnd closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    throw_file_error("无法读取文件", path, e);
  }
  // A folder reports EISDIR; a FIFO, device or socket reports EINVAL.
  if (!S_ISREG(st.st_mode)) refuse("不是普通文件：" + path.string(), path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  const auto too_large = [&] {
    refuse("文件过大：" + path.string() + "（上限 " + size_text(max_bytes) + "）", path, EFBIG);
  };
  // The size from fstat lets an oversized file be refused before any byte is read.
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) too_large();
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      throw_file_error("无法读取文件", path, e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The file may grow after fstat, so the cap is checked again on the bytes actually read.
    if (out.size() > max_bytes) too_large();  // grew while being read
  }
  return out;
}

}  // namespace qiv::json
