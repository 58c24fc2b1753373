/*
 * Turns a rule record into a Chinese summary of fixed header lines, followed by the snapshot,
 * conditions and steps when they are present. Map lookups go through member, which returns a
 * shared null for a missing key or a non-object map. An empty value shows as 未识别, and a code
 * absent from its display table is shown as it is.
 */
#include "qiv_rule_parser_v3_3/render.hpp"

#include <span>
#include <vector>

#include "qiv_rule_parser_v3_3/rule_record.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_parser_v3_3 {

namespace {

using qiv::Json;

// The display text of a value: its table row, the value itself when it has none,
// "未识别" when it is empty.
std::string shown(std::span<const DisplayRow> table, const std::string& value) {
  if (value.empty()) return "未识别";
  for (const auto& [key, text] : table) {
    if (key == value) return std::string(text);
  }
  return value;
}

const Json& member(const Json& map, const char* key) {
  static const Json kNull;
  // The static null lives for the whole program, so the reference returned for a missing key stays
  // valid.
  if (!map.is_object()) return kNull;
  auto it = map.find(key);
  return it == map.end() ? kNull : *it;
}

bool flag(const Json& map, const char* key) {
  const Json& v = member(map, key);
  return v.is_boolean() && v.get<bool>();
}

std::string scope_text(const Json& scope) {
  std::vector<std::string> pieces;
  // When both are set, session_day is shown instead of all.
  if (flag(scope, "session_day")) {
    pieces.emplace_back("今天（美东12:00→次日12:00）");
  } else if (flag(scope, "all")) {
    pieces.emplace_back("全部比赛");
  }
  if (auto league = text_at(member(scope, "league"), "input"); !league.empty()) pieces.push_back("联赛=" + league);
  if (auto team = text_at(member(scope, "team"), "input"); !team.empty()) pieces.push_back("球队=" + team);
  return pieces.empty() ? std::string("未识别") : qiv::text::join(pieces, "；");
}

std::string condition_line(const Json& c) {
  const std::string label = shown(FIELD_TEXT_MAP, text_at(c, "field"));
  const std::string op = text_at(c, "op");
  // A range prints label: min ~ max; any other operator prints label, operator and value separated
  // by spaces.
  if (op == "between") {
    return "  - " + label + ": " + qiv::text_form(member(c, "min")) + " ~ " + qiv::text_form(member(c, "max"));
  }
  return "  - " + label + " " + op + " " + qiv::text_form(member(c, "value"));
}

bool filled(const Json& v) { return (v.is_array() || v.is_object()) && !v.empty(); }

}  // namespace

std::string human_rule(const Json& rule) {
  // A null stake is shown as "defined by the steps", as in two-step rules.
  const Json& stake = member(rule, "stake");
  const Json& execution = member(rule, "execution");
  std::vector<std::string> lines{
      "规则：" + text_at(rule, "name"),
      "比赛范围：" + scope_text(member(rule, "scope")),
      "阶段：" + shown(PHASE_TEXT_MAP, text_at(rule, "phase")),
      "市场：" + shown(MARKET_TEXT_MAP, text_at(rule, "market")),
      "下注方向：" + shown(TARGET_TEXT_MAP, text_at(rule, "bet_target")),
      "金额：" + (stake.is_null() ? std::string("由步骤定义") : qiv::text_form(stake)),
      "真实自动执行：" + std::string(flag(execution, "real_allowed") ? "允许" : "暂不允许"),
      "执行说明：" + text_at(execution, "reason"),
  };
  if (const Json& snapshot = member(rule, "snapshot"); filled(snapshot)) {
    lines.push_back("赛前快照：" + qiv::json_line(snapshot));
  }
  // Conditions and steps must be non-empty arrays; a non-empty object in either place is not
  // listed.
  if (const Json& conditions = member(rule, "conditions"); filled(conditions) && conditions.is_array()) {
    lines.emplace_back("条件（AND）：");
    for (const Json& c : conditions) lines.push_back(condition_line(c));
  }
  if (const Json& steps = member(rule, "steps"); filled(steps) && steps.is_array()) {
    lines.emplace_back("步骤：");
    for (const Json& s : steps) lines.push_back("  - " + qiv::json_line(s));
  }
  return qiv::text::join(lines, "\n");
}

}  // namespace qiv_rule_parser_v3_3
