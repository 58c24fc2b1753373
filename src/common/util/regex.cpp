#define PCRE2_CODE_UNIT_WIDTH 8
#include "util/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

#include "util/text.hpp"

namespace qiv {

namespace {

const pcre2_code* as_code(const std::shared_ptr<const void>& p) {
  return static_cast<const pcre2_code*>(p.get());
}

// \uXXXX is not PCRE2 syntax; rewrite it as \x{XXXX}, leaving escaped backslashes alone.
std::string translate(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      char n = pattern[i + 1];
      if (n == 'u' && i + 6 <= pattern.size()) {
        out += "\\x{";
        out.append(pattern.substr(i + 2, 4));
        out += "}";
        i += 5;
        continue;
      }
      out += c;
      out += n;
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern) {
  std::string translated = translate(pattern);
  // UTF and UCP make character classes Unicode-aware. MATCH_INVALID_UTF lets matching run over
  // ill-formed text instead of failing outright.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & kIgnoreCase) options |= PCRE2_CASELESS;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  int err = 0;
  PCRE2_SIZE err_off = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                                   options, &err, &err_off, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::invalid_argument("bad pattern '" + pattern_ + "': " + reinterpret_cast<char*>(buf));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // optional speed-up; falls back silently
  // The deleter casts away const because the code is stored as const void, then frees it with
  // pcre2_code_free.
  code_ = std::shared_ptr<const void>(code, [](const void* p) {
    pcre2_code_free(static_cast<pcre2_code*>(const_cast<void*>(p)));
  });
}

std::optional<RegexMatch> Regex::run(std::string_view text, size_t byte_pos, Mode mode, size_t known_byte,
                                     size_t known_cp) const {
  const pcre2_code* code = as_code(code_);
  // The match data is sized from the pattern's groups and is freed on both the failure path and
  // the success path.
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  uint32_t opts = 0;
  if (mode == Mode::kAnchored) opts |= PCRE2_ANCHORED;
  if (mode == Mode::kFull) opts |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), byte_pos, opts,
                       md, nullptr);
  // Any negative result, whether no match or an error, gives nullopt.
  if (rc < 0) {
    pcre2_match_data_free(md);
    return std::nullopt;
  }
  uint32_t n = pcre2_get_ovector_count(md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  RegexMatch m;
  m.code_ = code_;
  m.spans_.resize(n);
  // Convert byte offsets to code-point indices with one running count.
  for (uint32_t g = 0; g < n; ++g) {
    // A group that did not take part keeps its default-constructed span.
    if (ov[2 * g] == PCRE2_UNSET) continue;
    size_t b0 = ov[2 * g], b1 = ov[2 * g + 1];
    auto& sp = m.spans_[g];
    sp.text.assign(text.substr(b0, b1 - b0));
    // When the match starts at or after known_byte, only the bytes from known_byte are counted and
    // known_cp is added; otherwise the count starts at byte 0.
    const size_t cp0 = b0 >= known_byte ? known_cp + text::cp_index(text.substr(known_byte), b0 - known_byte)
                                        : text::cp_index(text, b0);
    sp.cp_start = static_cast<long long>(cp0);
    sp.cp_end = sp.cp_start + static_cast<long long>(text::length(sp.text));
  }
  pcre2_match_data_free(md);
  return m;
}

std::optional<RegexMatch> Regex::search(std::string_view text, size_t pos) const {
  // pos is a code-point index and is converted to a byte offset before matching.
  return run(text, text::byte_offset(text, pos), Mode::kSearch);
}

std::optional<RegexMatch> Regex::match(std::string_view text, size_t pos) const {
  return run(text, text::byte_offset(text, pos), Mode::kAnchored);
}

std::optional<RegexMatch> Regex::fullmatch(std::string_view text) const {
  return run(text, 0, Mode::kFull);
}

std::vector<RegexMatch> Regex::finditer(std::string_view text) const {
  std::vector<RegexMatch> out;
  size_t byte_pos = 0;
  size_t cp_pos = 0;  // code-point index of byte_pos
  // The condition uses <= so that an empty match at the very end is still tried.
  while (byte_pos <= text.size()) {
    auto m = run(text, byte_pos, Mode::kSearch, byte_pos, cp_pos);
    if (!m) break;
    const size_t match_cp = static_cast<size_t>(m->start());
    // The match's code-point start is turned back into bytes, counting only from byte_pos.
    size_t b0 = byte_pos + text::byte_offset(text.substr(byte_pos), match_cp - cp_pos);
    size_t b1 = b0 + m->group().size();
    size_t cp1 = static_cast<size_t>(m->end());
    out.push_back(std::move(*m));
    // For "x*" on "ab", empty matches come at 0, 1 and 2; the last one ends the loop because b1
    // has reached the end.
    if (b1 == b0) {
      // Empty match: step over one code point, as Python does.
      if (b1 >= text.size()) break;
      byte_pos = b1 + text::byte_offset(text.substr(b1), 1);
      cp_pos = cp1 + 1;
    } else {
      byte_pos = b1;
      cp_pos = cp1;
    }
  }
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  size_t last = 0, last_cp = 0;  // byte offset and code-point index of the end of the last match
  for (const auto& m : finditer(text)) {
    // The match start is mapped back to bytes from the end of the previous match, the same
    // incremental count finditer uses.
    size_t b0 = last + text::byte_offset(text.substr(last), static_cast<size_t>(m.start()) - last_cp);
    out.append(text.substr(last, b0 - last));
    out.append(replacement);
    last = b0 + m.group().size();
    last_cp = static_cast<size_t>(m.end());
  }
  out.append(text.substr(last));
  return out;
}

std::string Regex::escape(std::string_view word) {
  std::string out;
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    // ASCII characters other than letters, digits and underscore get a backslash. Bytes at or
    // above 0x80 are copied as they are, so multi-byte characters stay whole.
    if (u < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      if (c == '\0') {
        out += "\\x{0}";
        continue;
      }
      out += '\\';
    }
    out += c;
  }
  return out;
}

long long RegexMatch::start(int g) const {
  // A negative or too-large group index gives -1, which matched reads as not matched.
  return (g >= 0 && g < static_cast<int>(spans_.size())) ? spans_[g].cp_start : -1;
}
long long RegexMatch::end(int g) const {
  return (g >= 0 && g < static_cast<int>(spans_.size())) ? spans_[g].cp_end : -1;
}
bool RegexMatch::matched(int g) const { return start(g) >= 0; }
std::string RegexMatch::group(int g) const {
  return (g >= 0 && g < static_cast<int>(spans_.size())) ? spans_[g].text : std::string();
}
int RegexMatch::index_of(std::string_view name) const {
  std::string n(name);
  // An unknown name yields a negative number from PCRE2, which group and matched then treat as an
  // out-of-range index.
  int idx = pcre2_substring_number_from_name(as_code(code_), reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return idx;
}
std::string RegexMatch::group(std::string_view name) const { return group(index_of(name)); }
bool RegexMatch::matched(std::string_view name) const { return matched(index_of(name)); }

}  // namespace qiv
