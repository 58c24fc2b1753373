#pragma once
// HTML character references (named and numeric) decoded as HTML5 defines them.
#include <string>
#include <string_view>

namespace qiv::html {

// Decodes every "&name;", "&name" (the legacy names without ";"), "&#NN;" and
// "&#xHH;" in `text`; an unknown reference stays as written. Numeric references to
// surrogates or beyond U+10FFFF give U+FFFD, the C1 range its Windows-1252 meaning,
// and the non-characters and control codes that HTML5 forbids are dropped.
std::string unescape(std::string_view text);

}  // namespace qiv::html
