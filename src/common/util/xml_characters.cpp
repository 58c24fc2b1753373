#include "util/xml_characters.hpp"

#include <algorithm>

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

}  // namespace

std::optional<std::string> character_problem(std::string_view text) {
  if (!text::is_valid_utf8(text)) return "not UTF-8 text";
  for (size_t i = 0; i < text.size(); ++i) {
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
  const bool has_doctype = text.find("<!DOCTYPE") != std::string_view::npos;
  static constexpr std::string_view kOpaque[][2] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  for (size_t at = text.find_first_of("<&"); at != std::string_view::npos; at = text.find_first_of("<&", at)) {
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
