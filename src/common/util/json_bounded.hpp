#pragma once
// Parsing JSON that comes from outside the program with a bound on nesting: copying
// and writing a parsed document recurse once per level, so a reply nested thousands
// of levels deep must be refused before it is parsed.
#include <cstddef>
#include <optional>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv::json {

constexpr size_t kMaxNesting = 512;

// The deepest nesting of arrays and objects in `text` (brackets inside strings do not
// count). Exact for valid JSON; for other text it is only an upper guide.
size_t nesting_depth(std::string_view text);

// json::parse, and nullopt also when the text is nested deeper than `max_depth`.
std::optional<Json> parse_bounded(std::string_view text, size_t max_depth = kMaxNesting);

}  // namespace qiv::json
