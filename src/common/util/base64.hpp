#pragma once
// Standard Base64 (alphabet A-Z a-z 0-9 + /, padded with "=", no line breaks).
#include <optional>
#include <string>
#include <string_view>

namespace qiv::base64 {

std::string encode(std::string_view bytes);

// Strict decoding: only alphabet characters followed by at most two "=", forming
// whole groups of four with exactly the padding the last group needs. Anything else
// (white space, line breaks, misplaced or missing padding) gives nullopt.
std::optional<std::string> decode_strict(std::string_view text);

// Lenient decoding: every character outside the alphabet ("=", white space, anything
// else) is skipped and the rest decoded; a last lone character adds nothing. Never fails.
std::string decode_lenient(std::string_view text);

}  // namespace qiv::base64
