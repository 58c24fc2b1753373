/*
 * Checked reads of decoded vendor answers: field never throws on a non-object or a missing key,
 * and is_empty_value applies one rule to every JSON kind.
 */
#include "qiv_api_auth/answer_values.hpp"

namespace qiv_api_auth {

using qiv::Json;

bool is_empty_value(const Json* v) {
  if (!v || v->is_null()) return true;
  if (v->is_boolean()) return !v->get<bool>();
  if (v->is_number_integer()) return v->get<long long>() == 0;
  if (v->is_number_unsigned()) return v->get<unsigned long long>() == 0;
  if (v->is_number_float()) return v->get<double>() == 0.0;
  if (v->is_string()) return v->get_ref<const std::string&>().empty();
  // Containers count only by their size, so [0] or {"a":null} is not empty.
  if (v->is_array() || v->is_object()) return v->empty();
  return false;
}

const Json* field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace qiv_api_auth
