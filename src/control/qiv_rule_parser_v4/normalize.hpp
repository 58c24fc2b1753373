#pragma once
// The normalisation every rule sentence passes before any pattern sees it, and the
// identifier maker for rule ids.
#include <string>
#include <string_view>

namespace qiv_rule_parser_v4 {

// NFKC, then the typographic signs that NFKC keeps (≥ ≤ dashes, tildes, tab) turned
// into their ASCII forms, then stripped. Ill-formed UTF-8 bytes read as U+FFFD, so the
// result is always well-formed UTF-8.
std::string normalize(std::string_view text);

// An identifier of 1 to 48 characters: word characters, CJK ideographs and "-",
// other runs replaced by "_"; "rule" when nothing is left.
std::string clean_id(std::string_view s);

}  // namespace qiv_rule_parser_v4
