#pragma once
// Unicode text helpers. Texts are UTF-8 std::string; positions, lengths and slices
// count code points. Invalid UTF-8 bytes read as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

namespace qiv::text {

std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);
std::string to_utf8(char32_t cp);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as well-formed UTF-8: unchanged when they are, else each ill-formed
// sequence replaced by U+FFFD (for text that is only shown, matched or searched).
std::string repaired_utf8(std::string_view bytes);

// The 29 white-space characters (those Python's str.isspace accepts).
bool is_space(char32_t cp);
std::string strip(std::string_view s);
// A quick test: true when neither end of `s` can be white space, so that strip(s) is
// `s` itself (false does not mean that strip changes it).
bool strip_keeps(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
bool is_blank(std::string_view s);  // empty after strip
// The words of `s` (split at runs of white space) joined by one blank: no white space
// at either end and no inner run longer than one blank.
std::string collapse_spaces(std::string_view s);

// Unicode operations.
std::string nfkc(std::string_view s);
std::string casefold(std::string_view s);  // full case folding
std::string lower(std::string_view s);     // full lower-casing, root locale
std::string upper(std::string_view s);

// Code-point counting and slicing (Python-like: indices are clamped, negatives count
// from the end).
size_t length(std::string_view s);
std::string slice(std::string_view s, long long start, long long end);
std::string slice_from(std::string_view s, long long start);

// Byte offset of the code point at index `cp_index` (clamped to the end).
size_t byte_offset(std::string_view s, size_t cp_index);
// Code-point index of byte offset `byte_pos` (which must lie on a boundary).
size_t cp_index(std::string_view s, size_t byte_pos);

std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);

}  // namespace qiv::text
