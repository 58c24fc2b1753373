/*
 * Reads inbox rule files without following symbolic links, checks that a file kept its size and
 * modification time across the stable period and the read, validates the bytes, and renames a
 * failed file aside with an appended footer. snapshot yields the size and nanosecond mtime that a
 * StableFile carries. read_stable_file compares that snapshot before, during and after
 * read_regular: a change anywhere becomes a TransientImportError, and bad content becomes an
 * InboxFileError carrying the hash. file_matches repeats the same checks without raising, and
 * mark_failed combines failed_path_for and failed_footer.
 */
#include "qiv_txt_rule_inbox/inbox_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_match_catalog/kickoff.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

namespace qiv_txt_rule_inbox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Wraps a raw errno in filesystem_error, so callers catch one exception type for every system-call
// failure. EINVAL is passed in for entries that are not regular files.
[[noreturn]] void throw_errno(const char* what, const Path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// Closes a descriptor when the read ends.
struct Fd {
  // -1 means there is nothing to close. A failed open leaves -1 here, so the destructor skips it.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

FileSnapshot snapshot_of(const struct stat& st) {
  // Nanoseconds since the epoch. For example, tv_sec 1 and tv_nsec 500 give 1'000'000'500, so two
  // writes within one second still differ when the file system keeps sub-second times.
  return {static_cast<std::uintmax_t>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// Reads at most `limit` bytes of a regular file that is no symbolic link, together with
// the snapshot of the open file taken after the read.
std::pair<std::string, FileSnapshot> read_regular(const Path& path, std::size_t limit) {
  // O_NOFOLLOW makes open fail on a final symbolic link. O_NONBLOCK keeps the open of a FIFO from
  // blocking before the S_ISREG check refuses it.
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) throw_errno("open", path, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) throw_errno("fstat", path, errno);
  // Checked on the open descriptor, so the type is that of the file actually read, not of whatever
  // the name pointed to earlier.
  if (!S_ISREG(st.st_mode)) throw_errno("open", path, EINVAL);
  std::string bytes;
  char buf[16384];
  // Stops at limit even when the file is larger. With limit 65537, a 70000-byte file returns 65537
  // bytes, which the caller sees as a size mismatch.
  while (bytes.size() < limit) {
    const std::size_t want = std::min(sizeof buf, limit - bytes.size());
    const ssize_t n = ::read(f.fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("read", path, errno);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  // Taken after the read, so a write during the read shows up as a different size or mtime.
  struct stat after {};
  if (::fstat(f.fd, &after) != 0) throw_errno("fstat", path, errno);
  return {std::move(bytes), snapshot_of(after)};
}

// Zero-pads to two digits, so 7 gives "07".
std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

const qiv::Regex& FILENAME_RE() {
  static const qiv::Regex re(R"(^(?P<date>\d{8})_(?P<sequence>\d+)\.txt$)", qiv::Regex::kIgnoreCase);
  return re;
}

Path INBOX_DIR() { return qiv_app_paths::APP_DIR() / "QIV_RULE_INBOX"; }
Path SETTINGS_PATH() { return qiv_app_paths::USER_DATA_DIR() / "qiv_txt_rule_inbox_settings.json"; }
Path LEDGER_PATH() { return qiv_app_paths::USER_DATA_DIR() / "qiv_txt_rule_inbox_ledger.json"; }

std::string import_metadata_id(const std::string& source_id) { return "TXT:" + qiv::text::strip(source_id); }

FileSnapshot snapshot(const Path& path) {
  struct stat st {};
  // lstat, not stat, so a symbolic link is reported as a link and refused by the next check
  // instead of being followed.
  if (::lstat(path.c_str(), &st) != 0) throw_errno("lstat", path, errno);
  if (!S_ISREG(st.st_mode)) throw_errno("lstat", path, EINVAL);  // links and folders are never rule files
  return snapshot_of(st);
}

std::string sha256_bytes(std::string_view value) { return qiv::sha256_hex(value); }

std::pair<std::string, std::string> read_stable_file(const StableFile& stable) {
  FileSnapshot before;
  try {
    before = snapshot(stable.path);
  } catch (const fs::filesystem_error&) {
    // throw_with_nested keeps the filesystem_error inside the transient error, so the system cause
    // can still be unwrapped.
    std::throw_with_nested(TransientImportError("读取前无法取得文件状态。"));
  }
  // The scanner declared the file stable with this snapshot. Any difference means the file changed
  // after that, and the import is retried later.
  if (before != stable.snapshot) throw TransientImportError("文件在稳定期结束后发生变化。", "FILE_NOT_STABLE");
  // Size is checked before reading, so an oversized file is refused permanently without being
  // read.
  if (before.size > MAX_FILE_SIZE) {
    throw InboxFileError("FILE_TOO_LARGE", "TXT超过" + std::to_string(MAX_FILE_SIZE) + "字节限制。");
  }
  std::string bytes;
  FileSnapshot after;
  try {
    // One byte past the limit: a file that grew while being read shows up as changed.
    auto [read, snap] = read_regular(stable.path, MAX_FILE_SIZE + 1);
    bytes = std::move(read);
    after = snap;
    FileSnapshot named = snapshot(stable.path);  // the name may now point elsewhere
    // When the name's snapshot differs from the descriptor's, the name's snapshot replaces it. The
    // check below then compares what the path now holds against before.
    if (named != after) after = named;
  } catch (const fs::filesystem_error&) {
    std::throw_with_nested(TransientImportError("TXT读取暂时失败。"));
  }
  // The byte count also catches growth during the read. A 100-byte file that gained a byte returns
  // 101 bytes, because the read limit is MAX_FILE_SIZE + 1.
  if (after != before || bytes.size() != before.size) {
    throw TransientImportError("TXT读取期间发生变化。", "FILE_NOT_STABLE");
  }
  // The hash covers the raw bytes, BOM included, which is what file_matches hashes later.
  const std::string hash = sha256_bytes(bytes);
  std::string_view body = bytes;
  // The leading BOM is dropped only for validation and for the returned text.
  if (body.starts_with(kBom)) body.remove_prefix(kBom.size());
  if (!qiv::text::is_valid_utf8(body)) {
    throw InboxFileError("INVALID_UTF8", "TXT必须使用UTF-8或UTF-8 BOM编码。", hash);
  }
  // Checked separately because NUL is valid UTF-8.
  if (body.find('\0') != std::string_view::npos) {
    throw InboxFileError("INVALID_CONTENT", "TXT包含NUL字符，不是有效规则文本。", hash);
  }
  // Stripping comes after validation. A file holding only whitespace, or only the BOM, therefore
  // ends as EMPTY_FILE and still carries its hash.
  std::string text = qiv::text::strip(body);
  if (text.empty()) throw InboxFileError("EMPTY_FILE", "TXT内容为空。", hash);
  return {std::move(text), hash};
}

bool file_matches(const StableFile& stable, const std::string& expected_hash) {
  try {
    // The cheap lstat comparison runs first. The file is read and hashed only if size and mtime
    // still match.
    if (snapshot(stable.path) != stable.snapshot) return false;
    auto [bytes, snap] = read_regular(stable.path, MAX_FILE_SIZE + 1);
    // Unlike read_stable_file, the name is not checked again after the read. The descriptor's
    // snapshot and the byte count must both equal the stable snapshot.
    if (snap != stable.snapshot || bytes.size() != stable.snapshot.size) return false;
    return sha256_bytes(bytes) == expected_hash;
  } catch (const fs::filesystem_error&) {
    // Any failure to inspect or read the file counts as no match instead of propagating.
    return false;
  }
}

Path failed_path_for(const Path& path) {
  const Path folder = path.parent_path();
  const std::string stem = path.stem().string();
  auto taken = [](const Path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link occupies a name.
    const bool exists = fs::exists(fs::symlink_status(p, ec));
    // A missing entry reports no_such_file_or_directory and counts as free. Any other error is
    // raised.
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("stat", p, ec);
    return exists;
  };
  Path candidate = folder / (stem + ".failed.txt");
  // Example: for x_1.txt, with x_1.failed.txt and x_1.2.failed.txt taken, this returns
  // x_1.3.failed.txt.
  for (long long n = 2; taken(candidate); ++n) candidate = folder / (stem + "." + std::to_string(n) + ".failed.txt");
  return candidate;
}

EasternDateTime inbox_now(std::optional<EasternDateTime> now) {
  return now ? qiv_match_catalog::eastern_now(*now) : qiv_match_catalog::eastern_now();
}

std::string failed_footer(const EasternDateTime& when, const std::string& failure_type, const std::string& reason) {
  const auto d = when.date();
  const auto t = when.time_of_day();
  // The year is unpadded. Month, day and the clock fields are two digits each, followed by the
  // zone name from tzname.
  const std::string stamp = std::to_string(static_cast<int>(d.year())) + "-" +
                            two(static_cast<int>(static_cast<unsigned>(d.month()))) + "-" +
                            two(static_cast<int>(static_cast<unsigned>(d.day()))) + " " +
                            two(static_cast<int>(t.hours().count())) + ":" +
                            two(static_cast<int>(t.minutes().count())) + ":" +
                            two(static_cast<int>(t.seconds().count())) + " " + when.tzname();
  // An empty reason gets a default text. NUL bytes are removed before stripping, so the footer
  // never contains one.
  std::string cleaned = reason.empty() ? std::string("处理失败") : reason;
  std::erase(cleaned, '\0');
  cleaned = qiv::text::strip(cleaned);
  // CRLF line endings and a leading blank line set the footer apart from the rule text before it.
  return "\r\n\r\n[FAILED]\r\n时间=" + stamp + "\r\n类型=" + failure_type + "\r\n原因=" + cleaned + "\r\n";
}

Path mark_failed(const Path& path, const std::string& failure_type, const std::string& reason,
                 std::optional<EasternDateTime> now) {
  // The file is renamed first and the footer is appended under the new name, so the source no
  // longer has its inbox name even if the append fails.
  const Path target = failed_path_for(path);
  fs::rename(path, target);
  const std::string footer = failed_footer(inbox_now(now), failure_type, reason);
  // O_APPEND writes after the existing bytes and O_NOFOLLOW refuses a link. There is no O_CREAT,
  // so the renamed file must already exist.
  Fd f{::open(target.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) throw_errno("open", target, errno);
  std::size_t done = 0;
  // write may accept fewer bytes than asked. The loop continues from done until the whole footer
  // is written, retrying on EINTR.
  while (done < footer.size()) {
    const ssize_t n = ::write(f.fd, footer.data() + done, footer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("write", target, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return target;
}

}  // namespace qiv_txt_rule_inbox
