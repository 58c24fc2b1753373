/*
 * Turns loosely typed record values into clean text, search keys and name keys, and decides
 * whether two league or team names match through built-in alias groups. `_text` collapses the
 * white space of `raw_text`, and `_norm` passes that on to the rule runner's norm. `_name_key`
 * normalizes and folds case, then strips club words and every character outside the kept ranges.
 * `_alias_keys` widens one key to the keys of each group that holds it, and `_names_equivalent`
 * compares two such sets.
 */
#include "qiv_match_catalog/name_keys.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "util/json_value.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_match_catalog {
std::string raw_text(const qiv::Json& value) {
  if (qiv::json::is_empty_value(value)) return {};
  if (value.is_string()) return value.get<std::string>();
  return qiv::text_form(value);
}

// Group entries are compared by their name keys, so spelling variants that reduce to one key count
// once.
const AliasGroups& _LEAGUE_ALIAS_GROUPS() {
  static const AliasGroups groups = {
      {"英超", "英格兰超级联赛", "英格兰超级足球联赛"},
      {"沙超", "沙特超级联赛", "沙特阿拉伯超级联赛", "沙特职业联赛"},
  };
  return groups;
}

const AliasGroups& _TEAM_ALIAS_GROUPS() {
  static const AliasGroups groups = {
      {"希拉尔", "艾希拉尔", "阿尔希拉尔", "alhilal", "al hilal"},
      {"伊蒂哈德吉达", "吉达联合", "伊蒂哈德", "alittihad", "al ittihad"},
      {"利物浦", "liverpool", "liverpoolfc", "liverpool fc"},
  };
  return groups;
}

std::string _text(std::string_view value) { return qiv::text::collapse_spaces(value); }
std::string _text(const qiv::Json& value) { return _text(raw_text(value)); }

std::string _norm(std::string_view value) { return qiv_rule_runner_v3_3::norm(_text(value)); }
std::string _norm(const qiv::Json& value) { return qiv_rule_runner_v3_3::norm(_text(value)); }

std::string _name_key(std::string_view value) {
  // Unicode word boundaries: a "fc" glued to a letter or an ideograph stays.
  static const qiv::Regex kClubWords(R"(\b(?:fc|football\s*club)\b)");
  static const qiv::Regex kClubCjk("足球俱乐部|俱乐部");
  // Runs last: "liverpool fc" loses " fc" to kClubWords first, then the blank here, giving
  // "liverpool". Stripping blanks first would leave "liverpoolfc", where \b no longer isolates
  // "fc".
  static const qiv::Regex kOutside(R"([^0-9a-z\u3400-\u9fff]+)");
  std::string s = qiv::text::casefold(qiv::text::nfkc(value));
  s = kClubWords.replace_all(s, "");
  s = kClubCjk.replace_all(s, "");
  return kOutside.replace_all(s, "");
}
std::string _name_key(const qiv::Json& value) { return _name_key(raw_text(value)); }

std::set<std::string> _alias_keys(const qiv::Json& value, const AliasGroups& groups) {
  const std::string key = _name_key(value);
  std::set<std::string> out;
  if (!key.empty()) out.insert(key);
  for (const auto& group : groups) {
    std::set<std::string> keys;
    // Each group's keys are recomputed on every call.
    for (std::string_view name : group) keys.insert(_name_key(name));
    // Only groups that directly contain the value's key add keys, so aliases shared across groups
    // do not chain.
    if (keys.count(key)) out.insert(keys.begin(), keys.end());
  }
  return out;
}

bool _names_equivalent(const qiv::Json& left, const qiv::Json& right, const AliasGroups& groups) {
  const std::set<std::string> a = _alias_keys(left, groups);
  const std::set<std::string> b = _alias_keys(right, groups);
  for (const std::string& k : a)
    if (b.count(k)) return true;
  return false;
}

}  // namespace qiv_match_catalog
