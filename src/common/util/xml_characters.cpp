#include "util/xml_characters.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "util/text.hpp"

namespace qiv::xml {
namespace {

bool is_xml_char(unsigned long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replies are scanned eight bytes at a time, loaded so that the first byte is the lowest.
// In the masks below, the high bit of a byte is set where that byte of `w` matches.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

uint64_t bytes_equal(uint64_t w, unsigned char c) {
  const uint64_t v = w ^ (kOnes * c);
  return ~(((v & ~kHighs) + ~kHighs) | v) & kHighs;
}

uint64_t bytes_below(uint64_t w, unsigned char n) {  // n <= 0x80
  return ~((w | kHighs) - kOnes * n) & ~w & kHighs;
}

// Whether the eight bytes hold neither a control character other than tab, line feed
// and carriage return nor the first byte of U+FFFE or U+FFFF.
bool plain_characters(uint64_t w) {
  const uint64_t allowed = bytes_equal(w, '\t') | bytes_equal(w, '\n') | bytes_equal(w, '\r');
  return ((bytes_below(w, 0x20) & ~allowed) | bytes_equal(w, 0xEF)) == 0;
}

bool markup_start(char first, char second) {
  return (first == '&' && second == '#') || (first == '<' && (second == '!' || second == '?'));
}

// The first "&#", "<!" or "<?" at or after `from`: the only places where a reference,
// a comment, a CDATA section or a processing instruction can begin. Their second bytes
// are rare in replies, so those are what the scan looks for.
size_t next_markup(std::string_view text, size_t from) {
  size_t i = from + 1;  // the second byte of a candidate
  for (; i + 8 <= text.size(); i += 8) {
    const uint64_t w = load8(text.data() + i);
    for (uint64_t hits = bytes_equal(w, '#') | bytes_equal(w, '!') | bytes_equal(w, '?'); hits != 0;
         hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(hits) / 8);
      if (markup_start(text[at - 1], text[at])) return at - 1;
    }
  }
  for (; i < text.size(); ++i) {
    if (markup_start(text[i - 1], text[i])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> character_problem(std::string_view text) {
  if (!text::is_valid_utf8(text)) return "not UTF-8 text";
  for (size_t i = 0; i < text.size(); ++i) {
    while (i + 8 <= text.size() && plain_characters(load8(text.data() + i))) i += 8;
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
      return "control character at offset " + std::to_string(i);
    }
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF; the text is valid UTF-8 here.
    if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      return "non-character at offset " + std::to_string(i);
    }
  }
  // Comments, CDATA sections and processing instructions hold no references: "&#" there
  // is plain text that a conforming parser accepts. A document type declaration can quote
  // such markup inside its entity values, so with one every reference is checked as before.
  static constexpr std::string_view kDoctype = "<!DOCTYPE";
  const bool has_doctype = ::memmem(text.data(), text.size(), kDoctype.data(), kDoctype.size()) != nullptr;
  static constexpr std::string_view kOpaque[][2] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  for (size_t at = next_markup(text, 0); at != std::string_view::npos; at = next_markup(text, at)) {
    // Comments, CDATA sections and processing instructions start with "<!" or "<?".
    if (text[at] == '<' && (at + 1 == text.size() || (text[at + 1] != '!' && text[at + 1] != '?'))) {
      ++at;
      continue;
    }
    bool skipped = false;
    for (const auto& [open, close] : kOpaque) {
      if (has_doctype) break;
      if (text.substr(at, open.size()) == open) {
        const size_t end = text.find(close, at + open.size());
        if (end == std::string_view::npos) return std::nullopt;  // unterminated: the parser refuses it
        at = end + close.size();
        skipped = true;
        break;
      }
    }
    if (skipped) continue;
    if (text.substr(at, 2) != "&#") {
      ++at;
      continue;
    }
    size_t i = at + 2;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    unsigned long value = 0;
    size_t digits = 0;
    for (int d; i < text.size() && (d = digit_value(text[i], hex)) >= 0; ++i, ++digits) {
      value = std::min(value * (hex ? 16 : 10) + static_cast<unsigned long>(d), 0x110000UL);
    }
    if (digits == 0 || i >= text.size() || text[i] != ';' || !is_xml_char(value)) {
      return "bad character reference at offset " + std::to_string(at);
    }
    at = i;
  }
  return std::nullopt;
}

}  // namespace qiv::xml
