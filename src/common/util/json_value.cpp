/*
 * Looks up members of the ordered JSON type and turns values into text. find_member gives a
 * pointer or nullptr, and member gives a shared null value for a miss. is_empty_value decides what
 * counts as no value. text_of and member_text render values, and js_literal quotes text for a
 * script.
 */
#include "util/json_value.hpp"

#include "util/text_form.hpp"

namespace qiv::json {

const Json* find_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const Json& member(const Json& object, std::string_view name) {
  // One static null serves every miss, so the returned reference stays valid and chained look-ups
  // keep working.
  static const Json none;
  const Json* found = find_member(object, name);
  return found ? *found : none;
}

bool is_empty_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return v.get_ref<const std::string&>().empty();
    case Json::value_t::boolean:
      return !v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<long long>() == 0;
    case Json::value_t::number_unsigned:
      return v.get<unsigned long long>() == 0;
    case Json::value_t::number_float:
      return v.get<double>() == 0.0;
    case Json::value_t::array:
    case Json::value_t::object:
      return v.empty();
    default:  // null, discarded, binary
      return true;
  }
}

std::string text_of(const Json& v) {
  // 0, false, "" and [] give ""; 5 gives "5", and {"a":1} gives its compact form.
  if (is_empty_value(v)) return {};
  if (v.is_string()) return v.get<std::string>();
  return dump(v, -1);
}

std::string member_text(const Json& object, std::string_view name) {
  const Json& v = member(object, name);
  // Only absent or null gives "" here. false and 0 still go through text_form, unlike in text_of.
  return v.is_null() ? std::string() : text_form(v);
}

std::string js_literal(std::string_view text) {
  // The replace handler writes U+FFFD for ill-formed bytes instead of throwing.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qiv::json
