/*
 * UTF-8 helpers that work by code point. A private decoder turns each well-formed sequence into a
 * code point and each bad byte into U+FFFD, and validation, counting, slicing and stripping all
 * walk text with it, so they agree on positions. Case mapping and NFKC go through an ICU
 * UnicodeString and back to UTF-8. split, join, replace_all and the prefix and suffix tests work
 * on bytes.
 */
#include "util/text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

namespace qiv::text {

namespace {

// Decodes one code point at s[i]; advances i. Ill-formed sequences give U+FFFD and
// consume one byte.
char32_t decode(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // len, cp and min are the sequence length, the payload bits of the lead byte, and the smallest
  // code point that length may carry, used below to reject overlong forms.
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or a byte 0xF8..0xFF cannot begin a sequence.
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text also gives U+FFFD.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // On any failure only the lead byte is consumed, so the following bytes are decoded afresh:
      // "\xE4A" gives U+FFFD then 'A'.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 would give 0, below 0x80), values above U+10FFFF and surrogate
  // halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Values UTF-8 cannot carry are written as U+FFFD, so the output is always well-formed.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes for U+0800..U+FFFF: U+4E2D becomes E4 B8 AD.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

icu::UnicodeString to_icu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string from_icu(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  // The byte count is an upper bound, since each byte yields at most one code point.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) out += decode(utf8, i);
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  // One byte per code point is only a lower bound; longer characters grow the string.
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

std::string to_utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // ASCII, most of most texts: eight bytes at a time where it can.
    uint64_t word;
    // The mask tests the high bit of all eight bytes; when none is set all eight are ASCII and
    // skipped together. memcpy avoids an unaligned read.
    if (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t before = i;
    char32_t cp = decode(bytes, i);
    // decode also returns U+FFFD for a well-formed EF BF BD, so only that exact three-byte
    // encoding is accepted; any other U+FFFD result means ill-formed input.
    if (cp == 0xFFFD && !(i - before == 3 && bytes.substr(before, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::string repaired_utf8(std::string_view bytes) {
  // Valid input is copied as it is, without the decode and encode round trip.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return to_utf8(to_u32(bytes));
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string collapse_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_blank = false;
  for (char32_t c : to_u32(s)) {
    if (is_space(c)) {
      // A blank is owed only once a word has been written, so leading white space adds nothing and
      // trailing white space is never emitted: "  a \t b " gives "a b".
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out += to_utf8(c);
  }
  return out;
}

namespace {

// Whether a character whose first byte is `b` can be one that is_space accepts: ASCII
// white space, or the first byte of U+0085, U+00A0, U+1680, U+2000..U+205F or U+3000.
bool may_be_space(unsigned char b) {
  if (b < 0x80) return (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20);
  // These four lead bytes cover every non-ASCII character is_space accepts, but also many others,
  // so true only sends strip to the full scan.
  return b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3;
}

}  // namespace

bool strip_keeps(std::string_view s) {
  if (s.empty()) return true;
  // The first byte of the last character (a white-space character at the end, even in
  // ill-formed text, begins at the last byte that is not a continuation byte).
  std::size_t last = s.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) --last;
  return !may_be_space(static_cast<unsigned char>(s.front())) && !may_be_space(static_cast<unsigned char>(s[last]));
}

// When neither end can be white space the copy is returned without decoding.
std::string strip(std::string_view s) { return strip_keeps(s) ? std::string(s) : rstrip(lstrip(s)); }

std::string lstrip(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    // Decodes into a copy so that i stays on the first non-space character when the loop stops.
    if (!is_space(decode(s, j))) break;
    i = j;
  }
  return std::string(s.substr(i));
}

std::string rstrip(std::string_view s) {
  size_t i = 0, keep = 0;
  while (i < s.size()) {
    char32_t cp = decode(s, i);
    // keep is the byte end of the last non-space character, so everything after it is dropped;
    // all-blank text keeps 0 bytes and gives "".
    if (!is_space(cp)) keep = i;
  }
  return std::string(s.substr(0, keep));
}

bool is_blank(std::string_view s) { return strip(s).empty(); }

std::string nfkc(std::string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(err);
  // On any ICU failure the input comes back unchanged.
  if (U_FAILURE(err)) return std::string(s);
  icu::UnicodeString out = n->normalize(to_icu(s), err);
  if (U_FAILURE(err)) return std::string(s);
  return from_icu(out);
}

std::string casefold(std::string_view s) {
  icu::UnicodeString u = to_icu(s);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return from_icu(u);
}

std::string lower(std::string_view s) {
  icu::UnicodeString u = to_icu(s);
  u.toLower(icu::Locale::getRoot());
  return from_icu(u);
}

std::string upper(std::string_view s) {
  icu::UnicodeString u = to_icu(s);
  u.toUpper(icu::Locale::getRoot());
  return from_icu(u);
}

size_t length(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    // Each decode step is one code point, so an ill-formed byte counts as one character.
    decode(s, i);
    ++n;
  }
  return n;
}

size_t byte_offset(std::string_view s, size_t cp) {
  size_t i = 0;
  // Stops at the end of s, so an index past the end gives s.size().
  while (cp > 0 && i < s.size()) {
    decode(s, i);
    --cp;
  }
  return i;
}

size_t cp_index(std::string_view s, size_t byte_pos) {
  size_t n = 0, i = 0;
  // A byte_pos inside a multibyte character counts that character: for "é" (two bytes), byte_pos 1
  // gives 1.
  while (i < byte_pos && i < s.size()) {
    decode(s, i);
    ++n;
  }
  return n;
}

std::string slice(std::string_view s, long long start, long long end) {
  const auto n = static_cast<long long>(length(s));
  // Negatives count from the end, then values are clamped to [0, n]; with n = 5, -2 becomes 3, -9
  // becomes 0 and 7 becomes 5.
  auto norm = [n](long long v) {
    if (v < 0) v += n;
    if (v < 0) v = 0;
    if (v > n) v = n;
    return v;
  };
  start = norm(start);
  end = norm(end);
  // A reversed or empty range gives "".
  if (end <= start) return {};
  size_t b0 = byte_offset(s, static_cast<size_t>(start));
  // The end offset is found by walking on from b0 instead of rescanning from the start.
  size_t b1 = b0 + byte_offset(s.substr(b0), static_cast<size_t>(end - start));
  return std::string(s.substr(b0, b1 - b0));
}

std::string slice_from(std::string_view s, long long start) {
  return slice(s, start, static_cast<long long>(length(s)));
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator gives the whole string as one part instead of looping forever.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(sep, pos);
    if (hit == std::string_view::npos) {
      out.emplace_back(s.substr(pos));
      return out;
    }
    // Adjacent separators give empty parts: split("a,,b", ",") gives "a", "", "b".
    out.emplace_back(s.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match everywhere, so the text is returned unchanged.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search resumes after the replaced piece, so output is never rescanned:
    // replace_all("aaa", "aa", "a") gives "aa".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// substr clamps its length, so a prefix longer than s just compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view x) {
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace qiv::text
