/*
 * Reads what a rule bets on. A direction word, labelled (方向：主队) or after a buy word, sets
 * bet_target and possibly market. With picked matches, a selected-team scope is bound to one of
 * their teams, or a buy word followed by one of their team names becomes the bet. Otherwise a buy
 * word followed by the scope team's input or one of its qiv_names sets a selected-team handicap
 * direction. When a team cannot be identified, a Chinese error is appended and parsing stops.
 */
#include "qiv_rule_parser_v4/direction.hpp"

#include <algorithm>
#include <vector>

#include "qiv_rule_parser_v4/match_scope.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace txt = qiv::text;
using qiv::Regex;

namespace {

constexpr std::string_view kBuy = R"((?:买(?:入)?|下(?:注)?))";
// Lookahead so a name counts only when followed, after optional spaces, by 金额, a comma or
// semicolon, a digit or the end of the text.
constexpr std::string_view kNameEnd = R"((?=\s*(?:金额|[,;]|\d|$)))";

// Compares code-point lengths, not bytes; used with stable_sort so equal lengths keep their order.
bool by_length_desc(std::string_view a, std::string_view b) { return txt::length(a) > txt::length(b); }

Json selected_team_item(const std::string& name) {
  Json item = Json::object();
  item["input"] = name;
  item["role"] = "either";
  item["qiv_names"] = Json::array();
  return item;
}

void set_team_direction(Json& rule) {
  rule["market"] = "handicap";
  rule["_direction_market"] = "handicap";
  rule["bet_target"] = "selected_team";
}

// Step A: the direction word, labelled form first, then the buy form.
void read_direction_word(ParseContext& ctx) {
  // Compiled once; direction_alias_re lists longer words first, so 主队 wins over 主 in the
  // alternation.
  static const Regex kLabelled(R"((?:下注方向|方向)\s*(?:[:=]\s*)?(?:买|下)?\s*()" + direction_alias_re() + ")");
  static const Regex kBuyForm(std::string(kBuy) + R"(\s*()" + direction_alias_re() + "|让球那边|受让那边)");
  std::string word;
  if (auto m = ctx.tracker.search(kLabelled, "方向")) {
    word = m->group(1);
  } else if (auto b = ctx.tracker.search(kBuyForm, "方向")) {
    word = b->group(1);
    // Only the buy form can capture 让球那边 or 受让那边, so only its word is mapped to a direction word
    // before the lookup.
    for (const auto& [phrase, alias] : DIRECTION_PHRASE_ALIASES) {
      if (word == phrase) word = std::string(alias);
    }
  }
  const DirectionWord* row = word.empty() ? nullptr : direction_word(word);
  if (!row) return;
  Json& rule = ctx.rule;
  rule["_direction_market"] = row->market;
  // market is only filled when unset, while _direction_market always records the direction's own
  // market.
  if (!is_set(rule.value("market", Json()))) rule["market"] = row->market;
  rule["bet_target"] = row->bet_target;
}

}  // namespace

const std::string& direction_alias_re() {
  static const std::string re = [] {
    std::vector<std::string_view> words;
    for (const auto& d : DIRECTION_MAP) words.push_back(d.word);
    std::stable_sort(words.begin(), words.end(), by_length_desc);
    std::string out;
    for (auto w : words) {
      if (!out.empty()) out += '|';
      out += Regex::escape(w);
    }
    return out;
  }();
  return re;
}

const DirectionWord* direction_word(std::string_view word) {
  for (const auto& d : DIRECTION_MAP) {
    if (d.word == word) return &d;
  }
  return nullptr;
}

void _direction_parse(ParseContext& ctx) {
  read_direction_word(ctx);

  Json& rule = ctx.rule;
  const auto selected = _match_scope_team_names(ctx.match_scope);
  const std::string target = text_at(rule, "bet_target");
  const Json& team = rule["scope"]["team"];
  const std::string team_in = text_at(team, "input");

  // 4. "指定球队" with picked matches: the scope's team must be one of theirs.
  if (target == "selected_team" && !selected.empty()) {
    // The scope team's input is reduced to its exact key and looked up among the picked matches'
    // keys; the bound item takes the picked match's own name.
    const std::string key = _exact_team_key(team_in);
    auto hit = std::find_if(selected.begin(), selected.end(), [&](const auto& kv) { return kv.first == key; });
    if (hit == selected.end()) {
      ctx.errors.emplace_back("无法在当前已选比赛中精确确认指定球队，请确认球队名称。");
      return;
    }
    rule["scope"]["team"] = selected_team_item(hit->second);
    return;
  }

  // 5. No direction word, picked matches: a team of theirs named as the bet.
  if (target.empty() && !selected.empty()) {
    std::vector<const std::pair<std::string, std::string>*> names;
    for (const auto& kv : selected) names.push_back(&kv);
    // Longer names are tried first, so a name that contains a shorter one is found before it.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto* a, const auto* b) { return by_length_desc(a->second, b->second); });
    struct Hit {
      std::string key, name;
      qiv::RegexMatch match;
    };
    std::vector<Hit> hits;
    for (const auto* kv : names) {
      const std::string escaped = Regex::escape(kv->second);
      const std::string patterns[] = {
          std::string(kBuy) + R"(\s*)" + escaped + std::string(kNameEnd),
          R"((?:下注方向|方向)\s*[:=]?\s*)" + escaped + std::string(kNameEnd),
      };
      for (const auto& p : patterns) {
        auto re = compile_pattern(p);
        auto m = re ? re->search(ctx.text) : std::nullopt;
        if (!m) continue;
        const std::string key = _exact_team_key(kv->second);
        // Several names sharing one key count as one team, so only distinct keys make the bet
        // ambiguous.
        auto same = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.key == key; });
        if (same != hits.end()) {
          *same = Hit{key, kv->second, std::move(*m)};
        } else {
          hits.push_back(Hit{key, kv->second, std::move(*m)});
        }
        break;
      }
    }
    if (hits.size() == 1) {
      ctx.tracker.mark_match(hits.front().match, "方向");
      rule["scope"]["team"] = selected_team_item(hits.front().name);
      set_team_direction(rule);
      return;
    }
    if (hits.size() > 1) {
      ctx.errors.emplace_back("投注球队不唯一，请只指定当前已选比赛中的一个标准球队名称。");
      return;
    }
    // No picked team was matched, yet a buy or 方向 word is followed by text: that is an unresolved
    // team, reported as an error instead of leaving the rule without a direction.
    static const Regex kAnyBet(R"((?:买(?:入)?|下(?:注)?|(?:下注方向|方向)\s*[:=]?)\s*([^\s,;\d]+))");
    if (kAnyBet.search(ctx.text)) {
      ctx.errors.emplace_back("无法在当前已选比赛中精确确认投注球队，请确认球队名称。");
      return;
    }
  }

  // 6. No direction word, a team in the scope: "买" + that team or one of its names.
  if (target.empty() && !team_in.empty()) {
    // Candidates are the scope input plus its distinct qiv_names, longest first; the first one
    // found after a buy word marks that span as 方向 and sets the team direction.
    std::vector<std::string> candidates{team_in};
    if (team.contains("qiv_names") && team["qiv_names"].is_array()) {
      for (const auto& n : team["qiv_names"]) {
        std::string name = json_as_text(n);
        if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) candidates.push_back(name);
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(), by_length_desc);
    for (const auto& cand : candidates) {
      if (cand.empty()) continue;
      auto m = ctx.tracker.search(std::string(kBuy) + R"(\s*)" + Regex::escape(cand), Regex::kNone, "方向");
      if (m) {
        set_team_direction(rule);
        return;
      }
    }
  }
}

}  // namespace qiv_rule_parser_v4
