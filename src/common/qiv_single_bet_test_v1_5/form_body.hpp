#pragma once
// The form that every request to the site's data endpoint is sent in: ordered name and
// value pairs, form-url-encoded, with the body's one time stamp.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// "name=value" pairs joined by "&", in the given order. Names and values are UTF-8
// with every byte other than ASCII letters, digits and "_.-~" written as %XX (upper
// case), the blank as "+". An empty value still sends "name=".
std::string encode_form(const FormPairs& pairs);

// A caller's value in a body: texts as they are, numbers in their text form (a game
// or ticket id given as 123 is sent as 123).
std::string form_value(const qiv::Json& value);

// The body's time stamp: whole milliseconds since 1970 by qiv::default_clock(), the
// fraction dropped. Taken once per body.
long long body_time_stamp();

// The `ts` field: the learned session time when there is one, else the time stamp.
std::string ts_value(const std::string& session_ts, long long time_stamp);

}  // namespace qiv_single_bet_test_v1_5
