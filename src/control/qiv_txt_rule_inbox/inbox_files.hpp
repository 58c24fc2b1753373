#pragma once
// The TXT rule inbox's file layer: the rule-file rules, reading one stable source,
// checking that a source still holds the imported bytes, and moving a failed source
// aside with a footer that says why. No GUI, no thread, no state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"
#include "util/regex.hpp"

using qiv_rule_runner_v3_5_auto::EasternDateTime;

namespace qiv_txt_rule_inbox {

using Path = std::filesystem::path;

inline constexpr double SCAN_INTERVAL_SECONDS = 1.0;
inline constexpr double FILE_STABLE_SECONDS = 5.0;
inline constexpr std::uintmax_t MAX_FILE_SIZE = 65536;
inline constexpr double TRANSIENT_BACKOFF_SECONDS[] = {5.0, 15.0, 30.0, 60.0};

// Name of a rule file: date, underscore, sequence, ".txt" in any case; \d takes any
// decimal digit, so a full-width sequence counts.
const qiv::Regex& FILENAME_RE();
Path INBOX_DIR();      // APP_DIR / "QIV_RULE_INBOX"
Path SETTINGS_PATH();  // USER_DATA_DIR / "qiv_txt_rule_inbox_settings.json"
Path LEDGER_PATH();    // USER_DATA_DIR / "qiv_txt_rule_inbox_ledger.json"

struct FileSnapshot {
  std::uintmax_t size = 0;
  long long mtime_ns = 0;
  friend bool operator==(const FileSnapshot&, const FileSnapshot&) = default;
};

struct StableFile {
  Path path;
  std::string source_id;
  std::string date_text;
  long long sequence = 0;
  FileSnapshot snapshot;
  friend bool operator==(const StableFile&, const StableFile&) = default;
};

// A permanent failure of one source: recorded "FAILED", the file moved aside.
class InboxFileError : public std::runtime_error {
 public:
  InboxFileError(std::string failure_type, std::string reason, std::string content_hash = {})
      : std::runtime_error(reason),
        failure_type(std::move(failure_type)),
        reason(std::move(reason)),
        content_hash(std::move(content_hash)) {}
  std::string failure_type;
  std::string reason;
  std::string content_hash;
};

// A failure that may pass when the file is tried again later.
class TransientImportError : public std::runtime_error {
 public:
  explicit TransientImportError(std::string reason, std::string code = "TRANSIENT_FAILURE")
      : std::runtime_error(reason), code(std::move(code)), reason(std::move(reason)) {}
  std::string code;
  std::string reason;
};

// "TXT:" + the stripped source id.
std::string import_metadata_id(const std::string& source_id);

// Size and modification time of a regular file, never following a symbolic link.
// Throws std::filesystem::filesystem_error (also for a link or anything not a
// regular file, so such an entry is never read).
FileSnapshot snapshot(const Path& path);

std::string sha256_bytes(std::string_view value);

// The stripped text and the hash of the raw bytes; TransientImportError or
// InboxFileError as the file's state and content require.
std::pair<std::string, std::string> read_stable_file(const StableFile& stable);

// True when the file still has the stable snapshot and its bytes hash to
// `expected_hash` exactly; any file-system error gives false.
bool file_matches(const StableFile& stable, const std::string& expected_hash);

// The first free "<stem>.failed.txt" / "<stem>.<n>.failed.txt" (n from 2).
Path failed_path_for(const Path& path);

// Renames the source to its failed name and appends the footer; returns the new path.
Path mark_failed(const Path& path, const std::string& failure_type, const std::string& reason,
                 std::optional<EasternDateTime> now = std::nullopt);

// The footer text appended by mark_failed.
std::string failed_footer(const EasternDateTime& when, const std::string& failure_type, const std::string& reason);

// Eastern "now" for an optional caller-given moment.
EasternDateTime inbox_now(std::optional<EasternDateTime> now);

}  // namespace qiv_txt_rule_inbox
