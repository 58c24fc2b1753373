#pragma once
// JSON documents: one JSON type for every record, one text form, and whole-file
// writes through a temporary file that is flushed to disk before it replaces the
// target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/hook_slot.hpp"

namespace qiv {

using Json = nlohmann::ordered_json;

namespace json {

// Indented by 2 (or compact with indent < 0), non-ASCII kept as UTF-8, key order kept.
// Compact form uses "," and ":" with no blanks.
std::string dump(const Json& value, int indent = 2);

// Reading JSON text is util/json_bounded.hpp's job (one rule for every input).

// Temporary names used for whole-file replacement.
std::filesystem::path tmp_replacing_extension(const std::filesystem::path& target);  // a.json -> a.tmp
std::filesystem::path tmp_appending(const std::filesystem::path& target);            // a.dat -> a.dat.tmp
std::filesystem::path tmp_unique(const std::filesystem::path& target);  // a.json -> a.json.<pid>.<ns>.tmp

// Flushes one open file or folder to disk: 0, or the errno of the failure. Every
// durability step of write_file_atomic goes through it (tests make it fail).
HookSlot<int(int fd)>& fsync_slot();

// Writes bytes to a fresh `tmp` (whatever stood at that name, a link included, is
// removed first; the new file is created exclusively and never through a link),
// fsyncs it, renames it onto `target` and fsyncs the folder. Creates missing parent
// folders, readable by the user alone. Throws std::filesystem::filesystem_error on any
// failure, the folder flush after the rename included: a write that is not proven
// durable is a failed write (before the rename the target keeps its previous content).
void write_file_atomic(const std::filesystem::path& target, const std::filesystem::path& tmp,
                       std::string_view bytes);

// dump(value, 2) written through write_file_atomic.
void write_json_atomic(const std::filesystem::path& target, const std::filesystem::path& tmp,
                       const Json& value);

// The most each kind of local document may hold: a bigger file is refused unread.
inline constexpr size_t kMiB = size_t{1} << 20;
inline constexpr size_t kRulesFileCap = 16 * kMiB;        // rule documents (runner, control program, inbox)
inline constexpr size_t kStateFileCap = 16 * kMiB;        // the engine's state
inline constexpr size_t kLedgerFileCap = 16 * kMiB;       // the rule inbox's ledger
inline constexpr size_t kBrowserFileCap = 16 * kMiB;      // the embedded browser's profile preferences
inline constexpr size_t kSmallFileCap = 1 * kMiB;         // verified markets, identity marker, protected
                                                          // records, inbox switch, a scope file

// A local file or folder that cannot be read or written. what() is the user's text: it
// names the file and the reason, never the file's content: "无法打开文件：<path>（<reason>）",
// "不是普通文件：<path>" (a folder, FIFO, device or socket), "文件过大：<path>（上限 16 MiB）",
// "无法读取文件：<path>（<reason>）", and those of throw_file_error below. code() is the
// operating system's error (EISDIR, EINVAL for another special file, EFBIG for a file
// over its cap).
class FileError : public std::filesystem::filesystem_error {
 public:
  FileError(std::string text, const std::filesystem::path& path, std::error_code code);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// Throws FileError "<what>：<path>（<the operating system's reason>）" with `code`, for
// example "无法写入临时文件：/a/b.tmp（No space left on device）". The int form takes an errno.
[[noreturn]] void throw_file_error(std::string_view what, const std::filesystem::path& path, std::error_code code);
[[noreturn]] void throw_file_error(std::string_view what, const std::filesystem::path& path, int err);

// Whole file as bytes; nullopt when it does not exist. The file is opened without
// blocking and read only when it is a regular file of at most max_bytes (a link at the
// path is followed to its file); any other failure throws FileError.
std::optional<std::string> read_file(const std::filesystem::path& path, size_t max_bytes);

// "16 MiB", "512 KiB" or "100 字节": a cap as the messages state it.
std::string size_text(size_t bytes);

}  // namespace json
}  // namespace qiv
