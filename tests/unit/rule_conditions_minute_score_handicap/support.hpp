#pragma once
// Runs one condition parser over a sentence and shows what it wrote, in forms that
// tables of cases can compare against.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qiv_rule_parser_v4/conditions.hpp"
#include "qiv_rule_parser_v4/context.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_parser_v4::test {

// Fields the earlier steps of a parse would have filled in.
struct Given {
  Given(std::string target = "", std::string market_ = "", std::string team_ = "",
        std::vector<std::string> names = {})
      : bet_target(std::move(target)), market(std::move(market_)), team(std::move(team_)), team_names(std::move(names)) {}
  std::string bet_target;
  std::string market;
  std::string team;                     // scope team input
  std::vector<std::string> team_names;  // scope team qiv_names
};

inline ParseContext run(void (*parser)(ParseContext&), const std::string& sentence, const Given& given = {}) {
  ParseContext ctx = ParseContext::make(sentence);
  ctx.rule["bet_target"] = given.bet_target;
  ctx.rule["market"] = given.market;
  ctx.rule["scope"]["team"]["input"] = given.team;
  for (const auto& n : given.team_names) ctx.rule["scope"]["team"]["qiv_names"].push_back(n);
  parser(ctx);
  return ctx;
}

// The conditions as compact JSON, e.g. [{"field":"minute","op":">=","value":65.0}].
inline std::string conditions(const ParseContext& ctx) { return qiv::json::dump(ctx.rule["conditions"], -1); }

// Label entries as "label: text" lines joined by " | ".
inline std::string labels(const ParseContext& ctx) {
  std::string out;
  for (const auto& [label, text] : ctx.tracker.labels()) {
    if (!out.empty()) out += " | ";
    out += label + ": " + text;
  }
  return out;
}

}  // namespace qiv_rule_parser_v4::test
