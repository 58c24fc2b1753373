#pragma once
// How the legacy extraction steps write their patterns and read what they captured.
//
// A pattern is a template whose pieces are named in braces, so that it reads like the
// wording it accepts:
//   {B}       blanks: zero or more white-space characters of any kind, line feeds too
//   {DIGITS}  one or more decimal digits of any script (read by their digit values)
//   {NUM}     a number: digits, optionally "." and digits
//   {LINE}    a line: a number, optionally blanks, "/", blanks and a second number
//   {SLINE}   a line with an optional leading "+" or "-"
//   {OP}      one of the 18 comparison words, tried in their listed order
//   {GAP}     the shortest run of characters without a line feed that lets the rest match
// Pieces hold no capturing group; a template wraps a piece in (...) to capture it.
// Searching finds the leftmost match; alternatives are tried in their written order.
#include <string>
#include <string_view>

#include "util/json_file.hpp"
#include "util/regex.hpp"

namespace qiv_rule_parser_v3_3 {

// `tmpl` with every piece above replaced.
std::string expand_pattern(std::string_view tmpl);

// The compiled pattern of a template written in this module (a programming error,
// not user text, when it does not compile).
qiv::Regex legacy_pattern(std::string_view tmpl);

// The value of a captured {NUM} or {DIGITS}: too many digits for a real number give
// an infinity.
double number_value(std::string_view captured);

// An amount: an integer when it is whole-valued (50.0 gives 50), otherwise a real.
qiv::Json amount_value(std::string_view captured);

// Captured {DIGITS} as an integer (a real only when it is too large for one), scaled by
// `factor`.
qiv::Json whole_value(std::string_view captured, long long factor = 1);

}  // namespace qiv_rule_parser_v3_3
