/*
 * Appends redacted diagnostic blocks to the control log, and adds or removes a leading local-time
 * stamp on runtime text. A block is assembled outside the lock, with each value passed through
 * _safe_control_log_value. It is then appended under one process-wide mutex, and the file is
 * opened and closed for each block. Redaction has two layers: a field whose name holds a secret
 * word is replaced whole, and otherwise secret name=value pairs and bearer credentials inside the
 * value are masked.
 */
#include "qiv_pc_control/control_log.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "platform/private_files.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/json_file.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace fs = std::filesystem;
using qiv::Json;
using qiv::Regex;

namespace {

// A function-local static, so the mutex exists at the first write whatever the static
// initialisation order. It only orders writers inside this process.
std::mutex& control_log_lock() {
  static std::mutex lock;
  return lock;
}

// Field names whose values are never stored, and the same names inside a value
// ("name=value" pairs whose name holds one of them).
constexpr std::string_view kSecretWords[] = {"password", "passwd", "pwd",  "cookie", "token",         "session",
                                             "secret",   "bearer", "auth", "uid",    "authorization", "key"};

// Matches a name holding a secret word, then '=' and its value up to the next blank or '&'. For
// example, "x_token=abc&y=1" keeps "x_token=" and "&y=1" and masks only "abc".
const Regex& secret_pair_re() {
  static const Regex re(
      "\\b([\\w.\\-]*(?:password|passwd|pwd|cookie|token|session|secret|bearer|authorization|auth|uid|key)"
      "[\\w.\\-]*)=[^\\s&]+",
      Regex::kIgnoreCase);
  return re;
}
// Keeps the word and the blanks after it and masks the next run up to a blank or '&', so "Bearer
// abc" becomes "Bearer [REDACTED]".
const Regex& bearer_re() {
  static const Regex re("\\b(bearer)(\\s+)[^\\s&]+", Regex::kIgnoreCase);
  return re;
}
// Accepts a bracketed date-time, allowing extra text before ']', or a bare form with 'T'. Only a
// match at the very start counts.
const Regex& runtime_stamp_re() {
  static const Regex re(
      "^(?:\\[\\d{4}-\\d{2}-\\d{2}[ T]\\d{2}:\\d{2}:\\d{2}(?:[^\\]]*)?\\]|\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})");
  return re;
}
const Regex& strict_stamp_re() {
  static const Regex re("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\]\\s*");
  return re;
}

// Every match replaced by `make(match)`.
template <class Make>
std::string replace_matches(const Regex& re, std::string_view text, Make make) {
  std::vector<qiv::RegexMatch> found = re.finditer(text);
  if (found.empty()) return std::string(text);
  std::string out;
  size_t last_byte = 0;
  for (const auto& m : found) {
    // Match positions are converted with byte_offset before slicing, because the UTF-8 string is
    // cut by bytes. Text between and after matches is copied unchanged.
    const size_t start_byte = qiv::text::byte_offset(text, static_cast<size_t>(m.start()));
    out.append(text.substr(last_byte, start_byte - last_byte));
    out += make(m);
    last_byte = qiv::text::byte_offset(text, static_cast<size_t>(m.end()));
  }
  out.append(text.substr(last_byte));
  return out;
}

std::string value_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return qiv::json::dump(value, -1);
  return qiv::json::dump(value, -1);
}

}  // namespace

fs::path CONTROL_LOG_PATH() { return qiv_app_paths::LOG_DIR() / "PC_CONTROL.log"; }

std::string local_time_text() { return qiv::local_time_text(); }

std::string _safe_control_log_value(std::string_view name, const Json& value) {
  const std::string lowered = qiv::text::lower(name);
  // This is a substring test, so any name containing a word is masked whole: "guid" contains "uid"
  // and "monkey" contains "key".
  for (std::string_view word : kSecretWords) {
    if (lowered.find(word) != std::string::npos) return std::string(REDACTED);
  }
  // Only the start of a value is ever kept; cutting it first keeps the redaction fast
  // on huge values. The margin is wider than the limit so that a pair cut at the end
  // is still seen, and the redaction can only shorten what is kept.
  std::string text = qiv::console_safe(qiv::text::slice(value_text(value), 0, 4 * CONTROL_LOG_VALUE_LIMIT));
  text = replace_matches(bearer_re(), text,
                         [](const qiv::RegexMatch& m) { return m.group(1) + m.group(2) + std::string(REDACTED); });
  text = replace_matches(secret_pair_re(), text,
                         [](const qiv::RegexMatch& m) { return m.group(1) + "=" + std::string(REDACTED); });
  // The final cut is 1200 characters, made only after redaction has seen the whole 4800-character
  // window.
  return qiv::text::slice(text, 0, static_cast<long long>(CONTROL_LOG_VALUE_LIMIT));
}

std::string write_control_log(std::string_view section, const LogFields& fields) {
  // The clock is read and the block built before the lock is taken, so the stamp is the call's
  // time rather than the write's.
  std::string block = "[" + local_time_text() + "] [" + qiv::text::strip(section) + "]\r\n";
  for (const LogField& f : fields) block += f.name + "=" + _safe_control_log_value(f.name, f.value) + "\r\n";

  std::lock_guard<std::mutex> lock(control_log_lock());
  const fs::path path = CONTROL_LOG_PATH();
  qiv::platform::make_private_folder(path.parent_path());
  std::FILE* file = qiv::platform::open_private_log(path);
  if (!file) qiv::json::throw_file_error("无法打开控制日志", path, errno);
  const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0;
  // errno is saved before fclose can change it. The error reported is the write's when the write
  // failed, and otherwise the close's.
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    errno = written ? errno : write_errno;
    qiv::json::throw_file_error("无法写入控制日志", path, errno);
  }
  return block;
}

bool has_runtime_timestamp(std::string_view line) { return runtime_stamp_re().match(line).has_value(); }

std::string _timestamp_runtime_text(std::string_view text) {
  const std::string stamp = "[" + local_time_text() + "] ";
  const std::u32string cps = qiv::text::to_u32(text);
  auto is_boundary = [](char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x1C || c == 0x1D || c == 0x1E ||
           c == 0x85 || c == 0x2028 || c == 0x2029;
  };
  std::string out;
  size_t i = 0;
  while (i < cps.size()) {
    size_t j = i;
    while (j < cps.size() && !is_boundary(cps[j])) ++j;
    if (j < cps.size()) {
      // CR followed by LF ends one line, not two. So "a\r\n\r\nb" yields "a\r\n", "\r\n" and "b",
      // and the empty middle line gets no stamp.
      if (cps[j] == U'\r' && j + 1 < cps.size() && cps[j + 1] == U'\n') ++j;
      ++j;  // the line keeps its end characters
    }
    std::u32string line = cps.substr(i, j - i);
    size_t body_end = line.size();
    while (body_end > 0 && (line[body_end - 1] == U'\r' || line[body_end - 1] == U'\n')) --body_end;
    const std::string body = qiv::text::to_utf8(std::u32string_view(line).substr(0, body_end));
    const std::string end = qiv::text::to_utf8(std::u32string_view(line).substr(body_end));
    if (!body.empty() && !has_runtime_timestamp(body)) out += stamp;
    out += body + end;
    i = j;
  }
  return out;
}

std::string _strip_runtime_timestamp(std::string_view line) {
  const std::string stripped = qiv::text::strip(line);
  if (auto m = strict_stamp_re().match(stripped)) {
    return std::string(stripped.substr(qiv::text::byte_offset(stripped, static_cast<size_t>(m->end()))));
  }
  return stripped;
}

}  // namespace qiv_pc_control
