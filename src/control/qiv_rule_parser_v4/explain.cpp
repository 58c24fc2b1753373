/*
 * Turns a rule record into the Chinese preview text: scope lines, phase, market, direction, one
 * line per condition, the exact score, the stake and the repetition limit, then a one-sentence
 * execution summary. Fixed tables map stored codes to labels, and a code with no label is shown as
 * itself. Every member is read through at and loose_text, so missing, null or mistyped members
 * give empty text or fallbacks instead of failing.
 */
#include "qiv_rule_parser_v4/explain.hpp"
#include "util/json_value.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_parser_v4 {

namespace {

using Table = std::pair<std::string_view, std::string_view>;

constexpr std::array<Table, 4> PHASE_LABELS{{
    {"live", "滚球"}, {"prematch", "赛前"}, {"cross_phase", "赛前→滚球"}, {"sequence", "多步骤"}}};

constexpr std::array<Table, 3> MARKET_LABELS{{{"handicap", "让球"}, {"total", "大小球"}, {"mixed", "混合"}}};

constexpr std::array<Table, 11> TARGET_LABELS{{
    {"H", "主队"},
    {"C", "客队"},
    {"leading_team", "领先队"},
    {"trailing_team", "落后队"},
    {"losing_team", "落后队"},
    {"handicap_giver", "让球方"},
    {"handicap_receiver", "受让方"},
    {"pregame_giver", "赛前记录的让球方"},
    {"selected_team", "指定球队"},
    {"O", "大球"},
    {"U", "小球"},
}};

constexpr std::array<Table, 28> FIELD_LABELS{{
    {"minute", "时间"},
    {"home_score", "主队比分"},
    {"away_score", "客队比分"},
    {"score_pair", "比分"},
    {"total_goals", "总进球"},
    {"selected_team_goal_diff", "比分条件"},
    {"target_goal_diff", "比分条件"},
    {"handicap_magnitude", "让球盘口"},
    {"target_handicap", "目标队盘口"},
    {"selected_team_is_giver", "指定球队为让球方"},
    {"total_value", "大小盘口"},
    {"current_total", "当前大小球盘口"},
    {"live_initial_total", "滚球初始大小球盘口"},
    {"second_half_goals", "下半场进球数"},
    {"live_total_drop", "滚球初始盘口减当前盘口"},
    {"total_line_minus_goals", "大小盘口减总进球"},
    {"home_odds", "主队赔率"},
    {"away_odds", "客队赔率"},
    {"over_odds", "大球赔率"},
    {"under_odds", "小球赔率"},
    {"target_odds", "目标方向赔率"},
    {"home_red_cards", "主队红牌"},
    {"away_red_cards", "客队红牌"},
    {"total_red_cards", "总红牌"},
    {"red_card_diff_abs", "红牌差"},
    {"leading_team_red_cards", "领先队红牌"},
    {"trailing_team_red_cards", "落后队红牌"},
    {"minutes_to_kickoff", "距开赛分钟"},
}};

constexpr std::array<Table, 7> DIRECTION_EXPLANATIONS{{
    {"trailing_team", "选择当前落后队作为下注方向"},
    {"losing_team", "选择当前落后队作为下注方向"},
    {"leading_team", "选择当前领先队作为下注方向"},
    {"handicap_giver", "选择当前让球方作为下注方向"},
    {"handicap_receiver", "选择当前受让方作为下注方向"},
    {"O", "选择大球"},
    {"U", "选择小球"},
}};

template <size_t N>
const std::string_view* lookup(const std::array<Table, N>& table, std::string_view key) {
  // Linear scan; the first equal key wins, and nullptr is returned when none matches.
  for (const auto& [k, v] : table) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The record may come from a file or from the server-side rule helper, so every member
// is read defensively: a missing or mistyped member reads as absent.
const Json& at(const Json& map, std::string_view key) { return qiv::json::member(map, key); }

// A loose value as text (see json_as_text); lists and maps are written compactly with
// ill-formed bytes replaced, so no member of a record can make the explanation fail.
std::string loose_text(const Json& v) {
  if (v.is_array() || v.is_object()) {
    // An empty list or map gives empty text and so reads as unset; error_handler_t::replace
    // substitutes invalid UTF-8 instead of throwing.
    return v.empty() ? std::string() : v.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return json_as_text(v);
}

std::string loose_at(const Json& map, std::string_view key) { return loose_text(at(map, key)); }

// Table label of a value; the value itself when the table has none; "未识别" when empty.
template <size_t N>
std::string label_or_value(const std::array<Table, N>& table, const Json& value) {
  const std::string key = loose_text(value);
  if (const auto* label = lookup(table, key)) return std::string(*label);
  return key.empty() ? "未识别" : key;
}

// Whole numbers in full decimal digits, without a sign for zero.
std::string whole_text(double v) {
  // Checked first so that -0.0 prints as 0, not -0.
  if (v == 0.0) return "0";
  // The largest finite double has 309 integer digits, so 400 bytes hold any %.0f result.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// The own text of a value that is no number.
std::string own_text(const Json& v) {
  if (v.is_null()) return "";
  return loose_text(v);
}

}  // namespace

std::string _fmt_num(const Json& value) {
  auto v = json_to_float(value);
  if (!v) return own_text(value);
  // Whole finite numbers print in full digits, e.g. 2.0 as 2 and 1e20 as all 21 digits; fractions
  // and infinities go to general_number, non-numbers print their own text and null prints "".
  if (std::isfinite(*v) && *v == std::floor(*v)) return whole_text(*v);
  return qiv::general_number(*v);
}

std::string _fmt_cond(const Json& cond) {
  const std::string op = loose_at(cond, "op");
  // between shows min～max, e.g. 60～75; in joins its values with 或; any other op is written right
  // before its value, e.g. >=65.
  if (op == "between") return _fmt_num(at(cond, "min")) + "～" + _fmt_num(at(cond, "max"));
  if (op == "in") {
    const Json& values = at(cond, "values");
    std::vector<Json> members;
    if (values.is_array()) {
      members.assign(values.begin(), values.end());
    } else if (!values.is_null()) {
      members.push_back(values);
    }
    const bool pairs = loose_at(cond, "field") == "score_pair";
    std::vector<std::string> shown;
    for (const auto& m : members) {
      // Only score_pair members that are lists of two or more become home:away, e.g. 1:0; other
      // members, shorter lists included, go through _fmt_num.
      if (pairs && m.is_array() && m.size() >= 2) {
        shown.push_back(_fmt_num(m[0]) + ":" + _fmt_num(m[1]));
      } else {
        shown.push_back(_fmt_num(m));
      }
    }
    return qiv::text::join(shown, " 或 ");
  }
  return op + _fmt_num(at(cond, "value"));
}

std::vector<std::string> human_rule_scope_lines(const Json& rule) {
  const Json& scope = at(rule, "scope");
  const std::string team_name = loose_at(at(scope, "team"), "input");
  std::vector<std::string> lines;
  // session_day takes precedence over all; when neither is set, no range line is added.
  if (qiv::json::is_set(at(scope, "session_day"))) {
    lines.emplace_back("范围：今天");
  } else if (qiv::json::is_set(at(scope, "all"))) {
    lines.emplace_back("范围：全部比赛");
  }

  std::vector<const Json*> leagues;
  const Json& league_any = at(scope, "league_any");
  // A non-empty league_any list wins over the single league item; items without an input are left
  // out of the joined names.
  if (league_any.is_array() && !league_any.empty()) {
    for (const auto& item : league_any) leagues.push_back(&item);
  } else if (!loose_at(at(scope, "league"), "input").empty()) {
    leagues.push_back(&at(scope, "league"));
  }
  if (!leagues.empty()) {
    std::vector<std::string> names;
    for (const Json* item : leagues) {
      std::string name = loose_at(*item, "input");
      if (!name.empty()) names.push_back(std::move(name));
    }
    lines.push_back("联赛：" + qiv::text::join(names, " / "));
  }
  if (!team_name.empty()) lines.push_back("球队：" + team_name);

  return lines;
}

std::string human_rule(const Json& rule) {
  const std::string team_name = loose_at(at(at(rule, "scope"), "team"), "input");
  const std::string phase = loose_at(rule, "phase");
  const std::string target = loose_at(rule, "bet_target");

  const std::string phase_text = label_or_value(PHASE_LABELS, at(rule, "phase"));
  const std::string market_text = label_or_value(MARKET_LABELS, at(rule, "market"));
  std::string direction_text = label_or_value(TARGET_LABELS, at(rule, "bet_target"));
  // A selected_team direction shows the scope team's own name when one is given.
  if (target == "selected_team" && !team_name.empty()) direction_text = team_name;

  std::vector<std::string> lines;
  lines.emplace_back("我理解为：");
  bool names_leagues = false;
  for (auto& line : human_rule_scope_lines(rule)) {
    // Records whether a league line was produced, so the summary can say 指定联赛.
    names_leagues = names_leagues || qiv::text::starts_with(line, "联赛：");
    lines.push_back(std::move(line));
  }

  lines.push_back("阶段：" + phase_text);
  // Only the live and prematch labels prefix the market label, e.g. 滚球让球; other phases show the
  // market alone.
  if (phase_text == "滚球" || phase_text == "赛前") {
    lines.push_back("市场：" + phase_text + market_text);
  } else {
    lines.push_back("市场：" + market_text);
  }
  lines.push_back("方向：" + direction_text);

  const Json* home = nullptr;
  const Json* away = nullptr;
  const Json& conditions = at(rule, "conditions");
  if (conditions.is_array()) {
    for (const auto& c : conditions) {
      if (!c.is_object()) continue;
      const std::string field = loose_at(c, "field");
      // home_score and away_score are held back and shown together as one exact score, only when
      // both occur, with the last of each winning; if only one is present, neither is shown.
      if (field == "home_score") {
        home = &c;
      } else if (field == "away_score") {
        away = &c;
      } else if (field == "target_goal_diff") {
        // The sign picks 领先 or 落后 and the magnitude is shown, e.g. value -2 with op >= reads
        // 目标队至少落后2球; a missing value counts as 0 and reads 落后0球.
        const double v = json_to_float(at(c, "value")).value_or(0.0);
        const std::string n = _fmt_num(Json(std::fabs(v)));
        const std::string op = loose_at(c, "op");
        std::string description;
        if (op == ">=" || op == "<=") {
          description = std::string("目标队至少") + (v > 0 ? "领先" : "落后") + n + "球";
        } else {
          description = std::string(v > 0 ? "目标队领先" : "目标队落后") + n + "球";
        }
        lines.push_back("比分条件：" + description);
      } else {
        const auto* label = lookup(FIELD_LABELS, field);
        // Fields without a label show their raw name instead.
        lines.push_back((label ? std::string(*label) : field) + "：" + _fmt_cond(c));
      }
    }
  }
  if (home && away) {
    lines.push_back("精确比分：主队 " + _fmt_num(at(*home, "value")) + " : " + _fmt_num(at(*away, "value")) +
                    " 客队");
  }

  const Json& stake = at(rule, "stake");
  const bool has_stake = !stake.is_null();
  // Only a null or missing stake defers to the steps; any other value, even text, is formatted.
  lines.push_back(has_stake ? "金额：" + _fmt_num(stake) : "金额：由步骤定义");
  const Json& once = at(rule, "once_per_match");
  // A missing once_per_match counts as once per match, as in _execution_capability; a non-object
  // rule also shows the limit.
  if (!rule.is_object() || !rule.contains("once_per_match") || qiv::json::is_set(once)) {
    lines.emplace_back("每场限制：最多下注一次");
  }
  lines.emplace_back("");
  lines.emplace_back("执行说明：");

  std::vector<std::string> phrases;
  if (names_leagues) phrases.emplace_back("指定联赛");
  if (phase == "live") phrases.emplace_back("滚球比赛中");
  phrases.emplace_back("全部已设置条件同时满足时");
  // Targets without an explanation phrase, such as H, C or selected_team, fall back to 选择 plus the
  // direction text.
  if (const auto* phrase = lookup(DIRECTION_EXPLANATIONS, target)) {
    phrases.emplace_back(*phrase);
  } else {
    phrases.push_back("选择" + direction_text);
  }
  // A rule still missing its amount is shown in the preview before it is refused.
  phrases.push_back("目标累计金额" + (has_stake ? _fmt_num(stake) : std::string("未填写")));
  lines.push_back(qiv::text::join(phrases, "，") + "。");

  return qiv::text::join(lines, "\n");
}

}  // namespace qiv_rule_parser_v4
