#pragma once
// Reading values out of the vendor's answers: checked lookups only (an answer may
// lack any key or hold any kind of value), and the one test of an empty value.
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_api_auth {

// True when the value is missing (null pointer), null, false, zero, or an empty text,
// list or object.
bool is_empty_value(const qiv::Json* value);

// object[key], or null when `object` is not an object or lacks the key.
const qiv::Json* field(const qiv::Json& object, std::string_view key);

}  // namespace qiv_api_auth
