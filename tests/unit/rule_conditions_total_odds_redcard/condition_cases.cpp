/*
 * Turns the conditions a parser wrote into short strings such as "minute >= 65", builds parse
 * contexts with market, bet target and phase preset, and checks how numbers are stored.
 * show_conditions maps show_condition over the rule's list, which renders value, min, max and
 * values through show_number; all_numbers_are_floats walks the same four keys through floats_only.
 */
#include "condition_cases.hpp"

#include <cstdio>

namespace qiv_rule_parser_v4::test {

std::string show_number(const Json& v) {
  if (v.is_array()) {
    std::string out = "[";
    // List members are joined with ", ", so [0.5, 1.0] renders as "[0.5, 1]".
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + show_number(v[i]);
    return out + "]";
  }
  if (!v.is_number()) return v.dump();
  char buf[32];
  // %g drops trailing zeros, so 2.0 prints "2" and 1.85 prints "1.85"; anything that is not a
  // number is dumped as JSON instead.
  std::snprintf(buf, sizeof buf, "%g", v.get<double>());
  return buf;
}

std::string show_condition(const Json& c) {
  // A missing field or op shows as "?"; the keys are appended in a fixed order, so min 50 and max
  // 80 render as "minute between 50 80".
  std::string out = c.value("field", "?") + " " + c.value("op", "?");
  if (c.contains("value")) out += " " + show_number(c["value"]);
  if (c.contains("min")) out += " " + show_number(c["min"]);
  if (c.contains("max")) out += " " + show_number(c["max"]);
  if (c.contains("values")) out += " " + show_number(c["values"]);
  return out;
}

Conds show_conditions(const Json& rule) {
  Conds out;
  for (const auto& c : rule["conditions"]) out.push_back(show_condition(c));
  return out;
}

ParseContext context_for(const std::string& text, const std::string& market,
                         const std::string& bet_target, const std::string& phase) {
  ParseContext ctx = ParseContext::make(text);
  ctx.rule["market"] = market;
  ctx.rule["bet_target"] = bet_target;
  ctx.rule["phase"] = phase;
  return ctx;
}

namespace {
bool floats_only(const Json& v) {
  if (v.is_array()) {
    for (const auto& m : v) {
      if (!floats_only(m)) return false;
    }
    return true;
  }
  // An integer-typed JSON number fails even when its value is whole, while an empty array passes.
  return v.is_number_float();
}
}  // namespace

bool all_numbers_are_floats(const Json& rule) {
  for (const auto& c : rule["conditions"]) {
    for (const char* key : {"value", "min", "max", "values"}) {
      if (c.contains(key) && !floats_only(c[key])) return false;
    }
  }
  return true;
}

}  // namespace qiv_rule_parser_v4::test
