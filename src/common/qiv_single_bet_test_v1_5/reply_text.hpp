#pragma once
// Reply texts as the readers take them: valid UTF-8, a broken byte read as U+FFFD,
// so that every value taken from a reply can be written to a JSON document.
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace qiv_single_bet_test_v1_5 {

// The reply trimmed of white space, as the wagers and bet readers look at it.
inline std::string trimmed_reply(std::string_view reply) { return qiv::text::strip(qiv::text::repaired_utf8(reply)); }

}  // namespace qiv_single_bet_test_v1_5
