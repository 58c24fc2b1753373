#pragma once
// Masks session and credential values in raw site replies before they are printed.
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

inline constexpr const char* REDACTED = "***REDACTED***";

// Replaces by "***REDACTED***" (names and tags stay):
//  - form values (name=value, up to the next "&" or white space, letter case ignored,
//    also at the end of a longer name) of uid, token, access_token, refresh_token,
//    authorization, session, cookie, password, passwd, pwd, username and usr;
//  - the contents of the XML elements username and aid (even when empty);
//  - the same names as JSON members ("uid":"…", "uid": 123, also escaped inside a
//    JSON string) and as XML elements (<uid>…</uid>), with aid too.
std::string sanitize_debug(const std::string& s);
inline std::string sanitize_debug(const char* s) { return sanitize_debug(std::string(s)); }
// A value that is not text comes back unchanged.
qiv::Json sanitize_debug(const qiv::Json& value);

}  // namespace qiv_single_bet_test_v1_5
