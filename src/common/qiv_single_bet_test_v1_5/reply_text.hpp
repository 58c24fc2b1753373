#pragma once
// Reply texts as the readers take them: valid UTF-8, a broken byte read as U+FFFD,
// so that every value taken from a reply can be written to a JSON document.
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace qiv_single_bet_test_v1_5 {

inline std::string valid_utf8(std::string_view reply) {
  if (qiv::text::is_valid_utf8(reply)) return std::string(reply);
  return qiv::text::to_utf8(qiv::text::to_u32(reply));
}

// The reply trimmed of white space, as the wagers and bet readers look at it.
inline std::string trimmed_reply(std::string_view reply) { return qiv::text::strip(valid_utf8(reply)); }

}  // namespace qiv_single_bet_test_v1_5
