#pragma once
// Reading members and values of JSON records from replies and files, one way for all
// modules.
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv::json {

// The member `name` of `object`, or nullptr when `object` is not an object or has no
// such member.
const Json* find_member(const Json& object, std::string_view name);

// The member `name` of `object`, or a null value when there is none (so look-ups can
// be chained: member(member(reply, "result"), "value")).
const Json& member(const Json& object, std::string_view name);

// A value that counts as "no value": null, false, zero, or an empty text, list or
// object (what a reply may send for something it does not have).
bool is_empty_value(const Json& value);
// Whether a value counts as given: the opposite of is_empty_value.
inline bool is_set(const Json& value) { return !is_empty_value(value); }

// The same for a looked-up member: a missing one (nullptr) counts as no value.
inline bool is_empty_value(const Json* value) { return !value || is_empty_value(*value); }

// The text of a value: "" for a value that counts as no value, a text as it is,
// anything else in its compact JSON form.
std::string text_of(const Json& value);

// The member `name` of `object` in qiv::text_form; "" when it is absent or null.
std::string member_text(const Json& object, std::string_view name);

// A text as a JSON string literal (non-ASCII kept, ill-formed UTF-8 as U+FFFD), which is
// also a JavaScript string literal: the one way a value is put into a page script.
std::string js_literal(std::string_view text);

}  // namespace qiv::json
