#include "qiv_rule_parser_v4/stake.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qiv_rule_parser_v4/direction.hpp"
#include "qiv_rule_parser_v4/numbers.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace txt = qiv::text;
using qiv::Regex;

namespace {

// An amount too large to be a number at all (hundreds of digits) is not read as an
// amount: it stays unrecognised, so the rule is refused instead of storing an
// unusable stake.
bool amount_usable(double v) { return std::isfinite(v); }

// The direction words (and the bet's team name, when given), longest first, then the
// amount that ends the sentence.
std::optional<Regex> direction_amount_pattern(const std::string& team) {
  std::vector<std::string> words;
  for (const auto& d : DIRECTION_MAP) words.emplace_back(d.word);
  if (!team.empty() && std::find(words.begin(), words.end(), team) == words.end()) words.push_back(team);
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return txt::length(a) > txt::length(b); });
  std::string alternation;
  for (const auto& w : words) {
    if (!alternation.empty()) alternation += '|';
    alternation += Regex::escape(w);
  }
  return compile_pattern(R"((?:买(?:入)?|下(?:注)?)\s*(?:)" + alternation +
                         R"(|让球那边|受让那边)\s*[,，]?\s*(\d+(?:\.\d+)?)\s*$)");
}

}  // namespace

void _stake_parse(ParseContext& ctx) {
  static const Regex kLabelled(R"((?:下注金额|金额)\s*[:=]?\s*(\d+(?:\.\d+)?))");
  Json& rule = ctx.rule;

  const auto matches = kLabelled.finditer(ctx.text);
  if (matches.size() == 1) {
    const double v = digits_value(matches.front().group(1));
    if (!amount_usable(v)) return;
    ctx.tracker.mark_match(matches.front(), "金额");
    rule["stake"] = whole_or_float(v);
    return;
  }
  if (matches.size() > 1) {
    for (const auto& m : matches) ctx.tracker.mark_match(m, "步骤金额");
    return;
  }

  // A buy word, a target word and the amount at the very end of the sentence.
  std::string team;
  if (text_at(rule, "bet_target") == "selected_team") team = txt::strip(text_at(rule["scope"]["team"], "input"));
  static const std::optional<Regex> kPlain = direction_amount_pattern("");
  const std::optional<Regex> with_team = team.empty() ? std::nullopt : direction_amount_pattern(team);
  const std::optional<Regex>& pattern = team.empty() ? kPlain : with_team;
  if (!pattern) return;
  if (auto m = pattern->search(ctx.text)) {
    const double v = digits_value(m->group(1));
    if (!amount_usable(v)) return;
    ctx.tracker.mark_match(m, "方向及金额");
    rule["stake"] = whole_or_float(v);
  }
}

}  // namespace qiv_rule_parser_v4
