#pragma once
// The one text form in which values from site replies and records are printed and
// compared: texts unchanged, whole numbers in decimal digits, real numbers in their
// shortest round-trip form with a fractional part (50.0, 0.85, 1e+16), true/false/null
// as "True", "False" and "None". Lists and maps give their compact JSON text.
#include <optional>
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv {

std::string text_form(const Json& value);

// A value as one line of JSON the way people read it: ", " between members and
// elements, ": " after names, members in their order, non-ASCII characters written as
// themselves, reals as real_text gives them (a non-finite real as Infinity, -Infinity
// or NaN), true, false and null. Ill-formed UTF-8 in a text is written as U+FFFD.
std::string json_line(const Json& value);

// json_line with the members of every map sorted by the code points of their names and
// every character outside ASCII written as a JSON escape of its UTF-16 units (lower-case hex,
// a pair above U+FFFF): the stable one-line form of verdicts that other programs compare.
std::string json_line_sorted_ascii(const Json& value);

// The shortest text that reads back to `value`, with a fractional part or an
// exponent (fixed notation for exponents -4 to 15, else d.ddde+XX); "inf", "-inf",
// "nan" for the non-finite values.
std::string real_text(double value);

// The general number form: six significant digits, no trailing zeros, exponent
// notation when the exponent is below -4 or at least 6 (1.0 -> "1", 1.25 -> "1.25",
// 1e18 -> "1e+18"); "nan", "inf" and "-inf" for the non-finite values.
std::string general_number(double value);

// A decimal number read from text with white space (qiv::text::strip) around it:
// an optional sign, digits with an optional fraction, an optional exponent.
// nullopt for anything else, including the empty text and non-finite results.
std::optional<double> read_decimal(std::string_view text);

}  // namespace qiv
