/*
 * Decodes HTML character references in one left-to-right pass. unescape copies plain text and, at
 * each "&", tries either a numeric reference (handed to numeric for its value rules) or a name.
 * Names are looked up by binary search in the included named table, falling back to the longest
 * known prefix. Anything unmatched is copied as written.
 */
#include "util/html_text.hpp"

#include <algorithm>
#include <iterator>

#include "util/text.hpp"

namespace qiv::html {
namespace {

struct NamedReference {
  const char* name;
  const char* text;
};
struct NumericReplacement {
  unsigned code;
  const char* text;
};

#include "util/html_entities_table.inc"

const char* named(std::string_view name) {
  // lower_bound needs kNamedReferences sorted by name in string_view order.
  auto it = std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                             [](const NamedReference& r, std::string_view n) { return std::string_view(r.name) < n; });
  if (it != std::end(kNamedReferences) && std::string_view(it->name) == name) return it->text;
  return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string numeric(std::string_view digits, int base) {
  // Values past the Unicode range only need to be known as too large.
  unsigned long long num = 0;
  for (char c : digits) {
    int d = is_digit(c) ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10);
    // Clamping at 0x7FFFFFFF keeps long digit runs from overflowing while still landing above
    // 0x10FFFF, so "&#x110000;" gives U+FFFD.
    num = std::min<unsigned long long>(num * base + d, 0x7FFFFFFFULL);
  }
  // The replacement table is checked before the range tests, so its codes always take its text.
  for (const auto& r : kNumericReplacements)
    if (r.code == num) return r.text;
  if ((num >= 0xD800 && num <= 0xDFFF) || num > 0x10FFFF) return "\xEF\xBF\xBD";
  // kDroppedCodePoints must be sorted for binary_search.
  if (std::binary_search(std::begin(kDroppedCodePoints), std::end(kDroppedCodePoints), static_cast<unsigned>(num)))
    return "";
  return qiv::text::to_utf8(static_cast<char32_t>(num));
}

bool ends_name(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';';
}

}  // namespace

std::string unescape(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    size_t j = i + 1;
    if (j < text.size() && text[j] == '#') {
      size_t k = j + 1;
      int base = 10;
      if (k < text.size() && (text[k] == 'x' || text[k] == 'X')) {
        base = 16;
        ++k;
      }
      size_t start = k;
      while (k < text.size() && (base == 16 ? is_hex(text[k]) : is_digit(text[k]))) ++k;
      // A "&#" or "&#x" without digits is not a reference: only the "&" is copied, and scanning
      // goes on after it.
      if (k == start) {
        out += text[i++];
        continue;
      }
      out += numeric(text.substr(start, k - start), base);
      // The ";" is optional for numeric references and is consumed when present.
      if (k < text.size() && text[k] == ';') ++k;
      i = k;
      continue;
    }
    // A name of 1 to 32 characters, with an optional ";".
    size_t k = j;
    while (k < text.size() && k - j < 32 && !ends_name(text[k])) ++k;
    if (k == j) {
      out += text[i++];
      continue;
    }
    // A ";" right after the name becomes part of the looked-up name.
    if (k < text.size() && text[k] == ';') ++k;
    std::string_view name = text.substr(j, k - j);
    if (const char* full = named(name)) {
      out += full;
      i = k;
      continue;
    }
    // The longest known prefix (legacy names without ";"), the rest as written.
    bool found = false;
    // Prefixes are tried from one character shorter than the name down to two characters. For
    // example, "abcd;" tries "abcd", "abc" and "ab", and the rest follows unchanged.
    for (size_t len = name.size() - 1; len > 1; --len) {
      if (const char* part = named(name.substr(0, len))) {
        out += part;
        out.append(name.substr(len));
        found = true;
        break;
      }
    }
    if (!found) {
      // An unknown name is copied with its "&" and any ";" it took.
      out += '&';
      out.append(name);
    }
    i = k;
  }
  return out;
}

}  // namespace qiv::html
