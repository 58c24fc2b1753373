#pragma once
// Numbers, handicap/total lines and comparison words as rule sentences write them,
// and the pattern pieces from which the condition parsers build their patterns.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qiv_rule_parser_v4 {

// Chinese handicap-line words and their values, in table order.
inline constexpr std::array<std::pair<std::string_view, double>, 17> LINE_WORDS{{
    {"平手", 0.0},
    {"平", 0.0},
    {"平/半", 0.25},
    {"平半", 0.25},
    {"半球", 0.5},
    {"半", 0.5},
    {"半/一", 0.75},
    {"半一", 0.75},
    {"一球", 1.0},
    {"一", 1.0},
    {"一/球半", 1.25},
    {"一球/球半", 1.25},
    {"球半", 1.5},
    {"球半/两", 1.75},
    {"球半/两球", 1.75},
    {"两球", 2.0},
    {"两", 2.0},
}};

// Comparison words and the operator each stands for.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 24> OP_MAP{{
    {">=", ">="},     {"≥", ">="},     {"大于等于", ">="}, {"不低于", ">="}, {"至少", ">="},
    {"以上", ">="},   {"<=", "<="},    {"≤", "<="},        {"小于等于", "<="}, {"不高于", "<="},
    {"不超过", "<="}, {"最多", "<="},  {"以下", "<="},     {">", ">"},        {"大于", ">"},
    {"高于", ">"},    {"超过", ">"},   {"<", "<"},         {"小于", "<"},     {"低于", "<"},
    {"少于", "<"},    {"=", "="},      {"等于", "="},      {"恰好", "="},
}};

// Pattern pieces (no capturing groups; wrap them in a group to capture).
// A signed decimal number, optionally followed by "/" and a second unsigned number.
inline constexpr std::string_view NUMBER_LINE = R"([+-]?\d+(?:\.\d+)?(?:\s*/\s*\d+(?:\.\d+)?)?)";
// The LINE_WORDS keys, longest first, equal lengths in table order (see word_line_from_table).
inline constexpr std::string_view WORD_LINE =
    "一球/球半|球半/两球|一/球半|球半/两|平/半|半/一|平手|平半|半球|半一|一球|球半|两球|平|半|一|两";
// A line written as a number (tried first) or as a line word.
inline constexpr std::string_view ANY_LINE =
    R"((?:[+-]?\d+(?:\.\d+)?(?:\s*/\s*\d+(?:\.\d+)?)?|)"
    "一球/球半|球半/两球|一/球半|球半/两|平/半|半/一|平手|平半|半球|半一|一球|球半|两球|平|半|一|两)";
// The comparison words that condition patterns accept, in this order.
inline constexpr std::string_view OP_TEXT =
    "(?:大于等于|小于等于|不低于|不高于|不超过|至少|最多|以上|以下|>=|<=|>|<|=|大于|小于|超过|低于|等于|恰好)";

// WORD_LINE as built from LINE_WORDS (kept for the check that the two agree).
std::string word_line_from_table();

// Handicap or total line text to its value: a line word, a signed number, or a split
// line "a/b" (the mean of its parts); nullopt when the text is none of these.
std::optional<double> parse_line_value(std::string_view s);

// Operator for a comparison word; `def` for an empty word; the word itself when unknown.
std::string op_token(std::string_view s, std::string_view def = "=");

// Decimal text to a number: optional sign, digits of any script, optional fraction and
// exponent, white space around allowed. Too large gives an infinity. nullopt when the
// text is not such a number.
std::optional<double> to_float(std::string_view s);

// Text that a "\d+(?:\.\d+)?" group matched, as a number (0.0 should it not convert).
double digits_value(std::string_view s);

}  // namespace qiv_rule_parser_v4
