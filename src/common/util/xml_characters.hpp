#pragma once
// Character checks that a conforming XML parser makes and pugixml leaves out, for
// replies from outside the program: text that passes them can be parsed with
// qiv::xml::parse_document and every value read from it is valid UTF-8 without NULs.
#include <optional>
#include <string>
#include <string_view>

namespace qiv::xml {

// Why `text` cannot be an XML document because of its characters, or nullopt when it
// can: not UTF-8; a control character other than tab, line feed and carriage return;
// U+FFFE or U+FFFF; a character reference that is unterminated or names a character
// that XML forbids (&#0;, a surrogate, beyond U+10FFFF). References in comments,
// CDATA sections and processing instructions are text, not references, and are not checked.
std::optional<std::string> character_problem(std::string_view text);

}  // namespace qiv::xml
