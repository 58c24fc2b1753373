#pragma once
// Checked reading of fields from identity records, markers and DevTools replies,
// which come from files and peers: a missing key, a wrong type or an odd value never
// throws from an accessor and never inserts anything.
#include <optional>
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_pc_chrome_identity {

using qiv::Json;

// The value under `key` of an object; nullptr when `object` is not an object or has no
// such key.
const Json* field(const Json& object, std::string_view key);

// A value read as a whole number, as the records store numbers and as people write
// them: null, false, 0, "" and empty containers count as absent (nullopt); true is 1;
// an integer is itself; a finite real number is cut to its whole part; a text of
// decimal digits with an optional sign (blanks around allowed) is that number.
// Anything else throws std::invalid_argument.
std::optional<long long> whole_number(const Json& value);
// whole_number of a field, 0 when absent; throws like whole_number.
long long whole_number_field(const Json& object, std::string_view key);
// As whole_number_field, but a value that cannot be read also counts as 0.
long long whole_number_field_or_zero(const Json& object, std::string_view key);

// True when a value is present and not empty: not null, false, 0, "" or an empty
// list or map; has_value asks it of a field (absent: false).
bool is_present(const Json& value);
bool has_value(const Json& object, std::string_view key);
// The value as text when it is present (is_present), else "".
std::string present_text(const Json& value);
std::string present_text_field(const Json& object, std::string_view key);

// Text of a field: a string as it is, "" when absent, null or empty; other values in
// their compact JSON form.
std::string text_field(const Json& object, std::string_view key);

}  // namespace qiv_pc_chrome_identity
