/*
 * Builds the fresh rule record and rules document, appends conditions without duplicates, and
 * supplies the loose readers that parser steps use on rule maps. add_condition builds one
 * condition map and checks it against the list with conditions_equal, which recurses through
 * values_equal into nested lists and maps. json_as_text, text_at and is_set each treat absent,
 * empty, false and zero values in their own fixed way.
 */
#include "qiv_rule_parser_v4/rule_record.hpp"

#include <cmath>

#include "qiv_rule_parser_v4/numbers.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

// Every nested map and list is built inside this call, so each call returns a record sharing
// nothing with earlier ones.
Json _empty_rule(std::string_view source_text) {
  Json league = Json::object();
  league["input"] = "";
  league["lid"] = "";
  league["qiv_names"] = Json::array();

  Json team = Json::object();
  team["input"] = "";
  team["role"] = "either";
  team["qiv_names"] = Json::array();

  Json scope = Json::object();
  scope["all"] = false;
  scope["session_day"] = false;
  scope["unstarted_at_activation"] = false;
  scope["timezone"] = DEFAULT_TODAY_TZ;
  scope["cutoff_hour"] = DEFAULT_TODAY_CUTOFF_HOUR;
  scope["league"] = std::move(league);
  scope["league_any"] = Json::array();
  scope["team"] = std::move(team);

  Json execution = Json::object();
  execution["real_allowed"] = false;
  execution["reason"] = "尚未完成执行能力判定";

  Json rule = Json::object();
  rule["schema_version"] = VERSION;
  rule["id"] = "";
  rule["name"] = "";
  rule["enabled"] = true;
  rule["source_text"] = std::string(source_text);
  rule["scope"] = std::move(scope);
  rule["phase"] = "";
  rule["market"] = "";
  rule["bet_target"] = "";
  // Null means no amount given: rule_checks reports it as missing only while it stays null and no
  // steps exist.
  rule["stake"] = nullptr;
  rule["conditions_logic"] = "AND";
  rule["conditions"] = Json::array();
  rule["steps"] = Json::array();
  rule["snapshot"] = nullptr;
  rule["once_per_match"] = true;
  rule["cooldown_seconds"] = nullptr;
  rule["execution"] = std::move(execution);
  return rule;
}

// Booleans count as 1 or 0, texts go through to_float (" 2.5 " gives 2.5, "abc" nullopt), and
// null, lists and maps give nullopt.
std::optional<double> json_to_float(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) return to_float(value.get_ref<const std::string&>());
  return std::nullopt;
}

namespace {

// A given value as a stored floating-point number; null when it does not convert
// (callers pass numbers or digit texts, so this only guards against misuse).
Json float_or_null(const Json& value) {
  auto v = json_to_float(value);
  return v ? Json(*v) : Json(nullptr);
}

// Numbers compare as doubles, so 1 equals 1.0; maps go to conditions_equal, which calls back here;
// other kinds use Json equality, so text "1" differs from number 1.
bool values_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!values_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object() && b.is_object()) return conditions_equal(a, b);
  return a == b;
}

}  // namespace

bool conditions_equal(const Json& a, const Json& b) {
  // With equal sizes, finding every key of a in b with an equal value means both hold the same key
  // set.
  if (!a.is_object() || !b.is_object()) return values_equal(a, b);
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a.items()) {
    auto it = b.find(key);
    if (it == b.end() || !values_equal(value, *it)) return false;
  }
  return true;
}

// The operator decides the stored keys: between keeps min and max, in keeps values (a non-list
// becomes an empty list), any other keeps value. Example: (rule, "home_odds", ">=", 1.9) appends
// {field, op, value: 1.9}; an identical second call appends nothing.
void add_condition(Json& rule, std::string_view field, std::string_view op, const Json& value,
                   const Json& minv, const Json& maxv, const Json& values) {
  Json cond = Json::object();
  cond["field"] = std::string(field);
  cond["op"] = std::string(op);
  if (op == "between") {
    cond["min"] = float_or_null(minv);
    cond["max"] = float_or_null(maxv);
  } else if (op == "in") {
    cond["values"] = values.is_array() ? values : Json::array();
  } else {
    cond["value"] = float_or_null(value);
  }
  if (!rule.is_object()) return;
  Json& list = rule["conditions"];
  // A missing or non-list conditions entry becomes an empty list before the duplicate check.
  if (!list.is_array()) list = Json::array();
  for (const auto& existing : list) {
    if (conditions_equal(existing, cond)) return;
  }
  list.push_back(std::move(cond));
}

Json make_doc(const Json& rules) {
  Json doc = Json::object();
  doc["version"] = VERSION;
  doc["rules"] = rules.is_array() ? rules : Json::array();
  return doc;
}

// False, zero and empty containers give "" so text_at callers treat them as absent, while is_set
// still counts a number 0 as set.
std::string json_as_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "";
    case Json::value_t::string: {
      // Texts built in code may hold ill-formed bytes; patterns need well-formed UTF-8.
      const auto& s = value.get_ref<const std::string&>();
      // Ill-formed text is decoded with to_u32 and re-encoded with to_utf8 before being returned.
      return qiv::text::is_valid_utf8(s) ? s : qiv::text::to_utf8(qiv::text::to_u32(s));
    }
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      if (value.get<double>() == 0.0) return "";
      return value.dump();
    case Json::value_t::array:
    case Json::value_t::object:
      return value.empty() ? "" : qiv::json::dump(value, -1);
    default:
      return "";
  }
}

std::string text_at(const Json& map, std::string_view key) {
  if (!map.is_object()) return "";
  auto it = map.find(key);
  return it == map.end() ? std::string() : json_as_text(*it);
}

bool is_set(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  if (value.is_boolean()) return value.get<bool>();
  return true;
}

// 3.0 becomes integer 3, while 2.5 and non-finite values stay floating-point; the 9.2e18 bound
// keeps the cast inside the long long range, so 1e19 stays a float.
Json whole_or_float(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18) {
    return Json(static_cast<long long>(v));
  }
  return Json(v);
}

}  // namespace qiv_rule_parser_v4
