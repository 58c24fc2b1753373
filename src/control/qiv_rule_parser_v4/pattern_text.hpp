#pragma once
// Condition patterns are written with named pieces in braces, so that the pattern
// reads like the wording it accepts: {OP} a comparison word (OP_TEXT), {LINE} a
// handicap or total line (ANY_LINE), {NUM} an unsigned decimal number. Pieces carry
// no capturing group; the template wraps them where it wants the text.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "util/regex.hpp"

namespace qiv_rule_parser_v4 {

// A decimal number without sign: digits with an optional fraction.
inline constexpr std::string_view PLAIN_NUMBER = R"(\d+(?:\.\d+)?)";

// `tmpl` with {OP}, {LINE}, {NUM} and every extra {NAME} replaced by its piece.
std::string expand_pattern(
    std::string_view tmpl,
    std::initializer_list<std::pair<std::string_view, std::string_view>> extra = {});

// The number a "\d+(?:\.\d+)?" (or "\d+") group matched.
double group_number(const qiv::RegexMatch& m, int group);

}  // namespace qiv_rule_parser_v4
