/*
 * Finds today's rule files in the inbox folder and decides when the first of them has stayed
 * unchanged long enough to import. next_stable lists today's files sorted by sequence, drops
 * bookkeeping for names that vanished, and tracks only the first file. That file's snapshot must
 * stay equal for FILE_STABLE_SECONDS of monotonic time, and any backoff set by defer_transient
 * must have passed. forget clears a handled file's state, and drain_events hands over the
 * DISCOVERED and STABILITY_RESET events collected since the last call.
 */
#include "qiv_txt_rule_inbox/scanner.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "qiv_match_catalog/kickoff.hpp"
#include "util/text.hpp"

namespace qiv_txt_rule_inbox {

namespace fs = std::filesystem;

namespace {

// Value of a decimal digit of any script (Unicode Nd runs of ten), -1 otherwise.
int digit_of(char32_t cp) {
  static constexpr char32_t zeros[] = {0x30,   0x660,  0x6F0,  0x7C0,  0x966,  0x9E6,  0xA66,  0xAE6,  0xB66,
                                       0xBE6,  0xC66,  0xCE6,  0xD66,  0xDE6,  0xE50,  0xED0,  0xF20,  0x1040,
                                       0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0,
                                       0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0,
                                       0xFF10, 0x104A0, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6};
  // Each entry is the zero of a run of ten consecutive digits. A code point three above a listed
  // zero gives 3.
  for (char32_t z : zeros) {
    if (cp >= z && cp < z + 10) return static_cast<int>(cp - z);
  }
  return -1;
}

std::string casefold_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Digits of any script in the table are accepted, so "042" gives 42. Any non-digit, or a value
// that would overflow long long, gives nullopt, and an empty string gives 0.
std::optional<long long> digits_value(const std::string& digits) {
  long long value = 0;
  for (char32_t cp : qiv::text::to_u32(digits)) {
    const int d = digit_of(cp);
    // Tested before multiplying: value * 10 + d fits only while value <= (max - d) / 10.
    if (d < 0 || value > (std::numeric_limits<long long>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

InboxScanner::InboxScanner(Path inbox_dir, Monotonic monotonic, LocalNow local_now)
    : inbox_dir_(std::move(inbox_dir)), monotonic_(std::move(monotonic)), local_now_(std::move(local_now)) {
  if (!monotonic_) {
    // The default uses steady_clock seconds, so changes to the wall clock do not shorten or
    // stretch the stable period.
    monotonic_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
  if (!local_now_) local_now_ = [] { return qiv_match_catalog::eastern_now(); };
}

void InboxScanner::ensure_directory() const { fs::create_directories(inbox_dir_); }

std::vector<TodayFile> InboxScanner::_today_files() const {
  // Only names whose date group equals this Eastern calendar date string exactly are kept.
  const std::string today = qiv_match_catalog::eastern_calendar_date(local_now_());
  std::vector<TodayFile> files;
  std::error_code ec;
  fs::directory_iterator it(inbox_dir_, ec);
  if (ec) {
    // A missing inbox is created and treated as empty. Other listing errors are raised.
    if (ec == std::errc::no_such_file_or_directory) {
      ensure_directory();
      return files;
    }
    throw fs::filesystem_error("list", inbox_dir_, ec);
  }
  for (const fs::directory_entry& entry : it) {
    // is_regular_file follows links, so the separate is_symlink test is what excludes a link to a
    // regular file.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;  // a link is never a rule file
    const std::string name = entry.path().filename().string();
    const std::string folded = casefold_ascii(name);
    // Moved-aside sources are skipped in any letter case.
    if (folded.ends_with(".failed.txt")) continue;
    const auto m = FILENAME_RE().fullmatch(name);
    if (!m || m->group("date") != today) continue;
    const auto sequence = digits_value(m->group("sequence"));
    // A sequence too large for long long drops the file from the list.
    if (!sequence) continue;
    files.push_back({*sequence, folded, m->group("date"), entry.path()});
  }
  // Sorted by numeric sequence, then by lower-cased name. So 2 comes before 10, and 1 and 01 keep
  // a fixed order.
  std::sort(files.begin(), files.end(), [](const TodayFile& a, const TodayFile& b) {
    return std::tie(a.sequence, a.name_key) < std::tie(b.sequence, b.name_key);
  });
  return files;
}

std::optional<StableFile> InboxScanner::next_stable() {
  const auto files = _today_files();
  std::set<std::string> names;
  for (const auto& f : files) names.insert(f.path.filename().string());
  // State for names no longer listed is dropped, so a file that comes back starts its stable
  // period over.
  std::erase_if(observed_, [&](const auto& kv) { return !names.contains(kv.first); });
  std::erase_if(retry_, [&](const auto& kv) { return !names.contains(kv.first); });
  // Only the first file in order is considered. Later files wait behind it as long as it is
  // listed.
  if (files.empty()) return std::nullopt;
  const TodayFile& first = files.front();
  const std::string name = first.path.filename().string();
  FileSnapshot current;
  try {
    // A file that vanished, or became a link, between listing and lstat yields nothing this round.
    current = snapshot(first.path);
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
  const double now = monotonic_();
  const auto seen = observed_.find(name);
  // A new name or a changed snapshot restarts the clock and clears any backoff, so an edited file
  // gets a fresh attempt.
  if (seen == observed_.end() || seen->second.snapshot != current) {
    events_.push_back({seen == observed_.end() ? "DISCOVERED" : "STABILITY_RESET", name});
    observed_[name] = {current, now};
    retry_.erase(name);
    return std::nullopt;
  }
  const auto retry = retry_.find(name);
  if (retry != retry_.end()) {
    // The file changed since it was deferred, so the backoff is dropped and the stable period
    // starts again.
    if (retry->second.snapshot != current) {
      retry_.erase(retry);
      observed_[name] = {current, now};
      return std::nullopt;
    }
    if (now < retry->second.ready_at) return std::nullopt;
  }
  // Example: first seen at 100.0, the file is not returned at 104.9 and is returned at 105.0.
  if (now - seen->second.first_seen < FILE_STABLE_SECONDS) return std::nullopt;
  // The source id is the stem, so 12345678_3.txt gives 12345678_3.
  return StableFile{first.path, first.path.stem().string(), first.date_text, first.sequence, current};
}

double InboxScanner::defer_transient(const StableFile& stable) {
  const std::string name = stable.path.filename().string();
  constexpr int steps = static_cast<int>(std::size(TRANSIENT_BACKOFF_SECONDS));
  const auto it = retry_.find(name);
  // The delay grows with each attempt and then stays at the last step: 5, 15, 30, 60, then 60 for
  // every later attempt.
  const int attempt = it == retry_.end() ? 1 : std::min(it->second.attempt + 1, steps);
  const double delay = TRANSIENT_BACKOFF_SECONDS[attempt - 1];
  // The snapshot is kept so next_stable can drop the backoff if the file changes in the meantime.
  retry_[name] = {attempt, monotonic_() + delay, stable.snapshot};
  return delay;
}

void InboxScanner::forget(const Path& path) {
  const std::string name = path.filename().string();
  // Clearing both maps makes the same name count as newly discovered if it is seen again.
  observed_.erase(name);
  retry_.erase(name);
}

std::vector<InboxScanEvent> InboxScanner::drain_events() {
  std::vector<InboxScanEvent> out;
  // swap leaves events_ empty, so each event is returned only once.
  out.swap(events_);
  return out;
}

}  // namespace qiv_txt_rule_inbox
