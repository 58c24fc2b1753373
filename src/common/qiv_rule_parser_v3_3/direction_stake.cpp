// The bet's market and target, and its amount.
#include <algorithm>

#include "qiv_rule_parser_v3_3/constants.hpp"
#include "qiv_rule_parser_v3_3/patterns.hpp"
#include "qiv_rule_parser_v3_3/steps.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v3_3 {

namespace {

namespace txt = qiv::text;
using qiv::Json;
using qiv::Regex;

// Either verb character, each optionally followed by its second character: four spellings in all.
// Both the verb pattern and the team-name fallback use it.
constexpr std::string_view kVerb = "(?:买入?|下注?)";

// The first entry whose word equals the captured text wins. An unknown word leaves market and
// bet_target unchanged.
void set_direction(Json& rule, std::string_view word) {
  for (const Direction& d : DIRECTION_MAP) {
    if (d.word == word) {
      rule["market"] = std::string(d.market);
      rule["bet_target"] = std::string(d.bet_target);
      return;
    }
  }
}

}  // namespace

// The input name comes first, then the accepted names, each text kept once. The stable sort puts
// longer names first and keeps that order among names of equal length.
std::vector<std::string> team_candidate_names(const Json& rule) {
  const Json& team = rule["scope"]["team"];
  std::vector<std::string> names;
  auto add = [&](const Json& v) {
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) return;
    const std::string& name = v.get_ref<const std::string&>();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  add(team.value("input", Json()));
  const Json accepted = team.value("qiv_names", Json());
  if (accepted.is_array()) {
    for (const Json& n : accepted) add(n);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return txt::length(a) > txt::length(b); });
  return names;
}

void _direction_parse(const std::string& /*text: the tracker's own*/, SpanTracker& tracker, Json& rule) {
  static const Regex kLabelled = legacy_pattern(
      "(?:下注方向|方向){B}[:=]{B}"
      "(主队|客队|领先队|领先球队|落后队|落后球队|让球方|受让方|赛前让球方|指定球队|大球|小球|大|小)");
  static const Regex kVerbForm = legacy_pattern(
      std::string(kVerb) + "{B}(主队|客队|领先队|领先球队|落后队|落后球队|让球方|受让方|赛前让球方|大球|小球|大|小)");
  auto m = tracker.search(kLabelled, "方向");
  if (!m) m = tracker.search(kVerbForm, "方向");
  if (m) set_direction(rule, m->group(1));

  // rule must already hold bet_target as a string. Team names are tried only when neither
  // direction pattern found a target.
  if (!rule["bet_target"].get<std::string>().empty()) return;
  for (const std::string& name : team_candidate_names(rule)) {
    // A name that gives no valid pattern is skipped. The first name found after a verb selects
    // that team.
    auto re = qiv::compile_pattern(expand_pattern(std::string(kVerb) + "{B}") + Regex::escape(name));
    if (!re) continue;
    if (tracker.search(*re, "方向")) {
      rule["market"] = "handicap";
      rule["bet_target"] = "selected_team";
      return;
    }
  }
}

void _stake_parse(const std::string& text, SpanTracker& tracker, Json& rule) {
  static const Regex kAmount = legacy_pattern("(?:下注金额|金额){B}[:=]?{B}({NUM})");
  const auto amounts = kAmount.finditer(text);
  // Amounts are searched in the whole text. Exactly one sets stake; several are each marked as
  // step amounts, and no stake is set.
  if (amounts.size() == 1) {
    tracker.mark_match(amounts.front(), "金额");
    rule["stake"] = amount_value(amounts.front().group(1));
  } else {
    for (const auto& m : amounts) tracker.mark_match(m, "步骤金额");
  }
}

}  // namespace qiv_rule_parser_v3_3
