#pragma once
// Readers of the probe's record fields (a missing or wrongly typed entry is its empty
// default) and the monotonic time the probe records carry.
#include <chrono>
#include <string>
#include <string_view>

#include "util/clock.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner::probe_record {

inline double monotonic_seconds() {
  return std::chrono::duration<double>(qiv::default_clock().monotonic().time_since_epoch()).count();
}
inline std::string text(const qiv::Json& record, std::string_view key) {
  return qiv::json::text_of(qiv::json::member(record, key));
}
inline long long number(const qiv::Json& record, std::string_view key, long long absent = 0) {
  const qiv::Json& v = qiv::json::member(record, key);
  return v.is_number() ? v.get<long long>() : absent;
}
inline bool flag(const qiv::Json& record, std::string_view key) { return qiv::json::member(record, key) == true; }
inline const qiv::Json& map_of(const qiv::Json& record, std::string_view key) {
  static const qiv::Json empty = qiv::Json::object();
  const qiv::Json& v = qiv::json::member(record, key);
  return v.is_object() ? v : empty;
}

}  // namespace qiv_pc_mobile_runner::probe_record
