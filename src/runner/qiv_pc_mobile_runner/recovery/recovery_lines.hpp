#pragma once
// How the recovery lines write what they show: peer and error text made safe for one
// console line before it is cut, truth values as "True"/"False", seconds in their plain
// form ("5", "0.5").
#include <exception>
#include <string>
#include <string_view>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_mobile_runner::recovery_lines {

// The first `n` characters of `text` after it was made safe for one line.
inline std::string safe_head(std::string_view text, long long n) {
  return qiv::text::slice(qiv::console_safe(text), 0, n);
}

// "<kind>: <first n characters of the message>".
inline std::string error_head(const std::exception& error, long long n) {
  return error_kind_name(error) + ": " + safe_head(error.what(), n);
}

inline std::string truth(bool value) { return value ? "True" : "False"; }
inline std::string truth_of(const qiv::Json& record, std::string_view key) {
  return truth(qiv::json::is_set(qiv::json::member(record, key)));
}

inline std::string seconds_text(double seconds) { return qiv::general_number(seconds); }

}  // namespace qiv_pc_mobile_runner::recovery_lines
