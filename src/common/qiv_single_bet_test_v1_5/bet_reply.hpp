#pragma once
// The reply to a bet (FT_bet). Read into a map for every reply text, never failing.
#include <array>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

// One of four shapes:
//  - JSON: the reply object itself, when the trimmed reply starts with "{" and is one;
//  - XML: every leaf child of the root under its tag with its trimmed text, then each
//    of kBetReplyKeys still missing, from the first child of that name (its leading
//    text) or the empty text — so those keys are always present;
//  - raw: {"raw": first 2000 characters of the trimmed reply} for anything else;
//  - empty: {} for an empty or all-white-space reply.
using BetResponse = qiv::Json;

extern const std::array<const char*, 16> kBetReplyKeys;

BetResponse parse_bet_response(std::string_view reply);

}  // namespace qiv_single_bet_test_v1_5
