/*
 * Holds fixed alias tables for leagues and teams and the lookups over them. A league row has a
 * canonical name, an lid string (empty on some rows) and the names it may appear under; a team row
 * maps a key to its names. canonical_league_name maps free text to a row's canonical name by
 * comparing whitespace-collapsed, case-folded forms, and league_scope_item expands that name into
 * the row's lid and names. _find_alias returns the longest key found as a substring of a text.
 */
#include "qiv_rule_parser_v4/aliases.hpp"

#include <algorithm>
#include <array>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace txt = qiv::text;
using qiv::Json;

namespace {

using SV = std::string_view;

constexpr std::array<SV, 3> kEpl{"英格兰超级联赛", "英格兰超级足球联赛", "英超"};
constexpr std::array<SV, 3> kChampionship{"英格兰冠军联赛", "英冠", "EFL Championship"};
constexpr std::array<SV, 4> kLeagueOne{"英格兰甲级联赛", "英格兰甲组联赛", "英甲", "EFL League One"};
constexpr std::array<SV, 4> kLeagueTwo{"英格兰乙级联赛", "英格兰乙组联赛", "英乙", "EFL League Two"};
constexpr std::array<SV, 3> kBundesliga{"德国甲组联赛", "德国甲级联赛", "德甲"};
constexpr std::array<SV, 3> kBundesliga2{"德国乙组联赛", "德国乙级联赛", "德乙"};
constexpr std::array<SV, 3> kLaLiga{"西班牙甲组联赛", "西班牙甲级联赛", "西甲"};
constexpr std::array<SV, 5> kLaLiga2{"西班牙乙级联赛", "西班牙乙组联赛", "西乙", "LaLiga 2", "LaLiga2"};
constexpr std::array<SV, 3> kSerieA{"意大利甲组联赛", "意大利甲级联赛", "意甲"};
constexpr std::array<SV, 3> kSerieB{"意大利乙级联赛", "意大利乙组联赛", "意乙"};
constexpr std::array<SV, 3> kLigue1{"法国甲组联赛", "法国甲级联赛", "法甲"};
constexpr std::array<SV, 3> kLigue2{"法国乙级联赛", "法国乙组联赛", "法乙"};
constexpr std::array<SV, 4> kUcl{"欧洲冠军联赛", "欧洲冠军杯", "欧冠", "UEFA Champions League"};
constexpr std::array<SV, 4> kUel{"欧洲联赛", "欧足联欧洲联赛", "欧联", "UEFA Europa League"};
constexpr std::array<SV, 4> kUecl{"欧洲协会联赛", "欧足联欧洲协会联赛", "欧协联", "UEFA Conference League"};
constexpr std::array<SV, 3> kEredivisie{"荷兰甲组联赛", "荷兰甲级联赛", "荷甲"};
constexpr std::array<SV, 2> kPrimeira{"葡萄牙超级联赛", "葡超"};
constexpr std::array<SV, 2> kBelgium{"比利时甲组联赛", "比甲"};
constexpr std::array<SV, 2> kSuperLig{"土耳其超级联赛", "土超"};
constexpr std::array<SV, 2> kCsl{"中国超级联赛", "中超"};
constexpr std::array<SV, 4> kSaudi{"沙特超级联赛", "沙特阿拉伯超级联赛", "沙特职业联赛", "沙超"};
constexpr std::array<SV, 1> kTurkey1{"土耳其甲组联赛"};

// Row order matters: canonical_league_name and league_alias_row both return the first matching
// row.
constexpr std::array<LeagueAlias, 22> kLeagues{{
    {"英超", "100021", kEpl},
    {"英冠", "100235", kChampionship},
    {"英甲", "", kLeagueOne},
    {"英乙", "", kLeagueTwo},
    {"德甲", "100028", kBundesliga},
    {"德乙", "100117", kBundesliga2},
    {"西甲", "100030", kLaLiga},
    {"西乙", "", kLaLiga2},
    {"意甲", "100026", kSerieA},
    {"意乙", "", kSerieB},
    {"法甲", "100032", kLigue1},
    {"法乙", "", kLigue2},
    {"欧冠", "", kUcl},
    {"欧联", "", kUel},
    {"欧协联", "", kUecl},
    {"荷甲", "100049", kEredivisie},
    {"葡超", "", kPrimeira},
    {"比甲", "100111", kBelgium},
    {"土超", "100123", kSuperLig},
    {"中超", "100210", kCsl},
    {"沙超", "", kSaudi},
    {"土耳其甲组联赛", "", kTurkey1},
}};

constexpr std::array<SV, 2> kBayern{"拜仁慕尼黑", "拜仁"};
constexpr std::array<SV, 2> kReal{"皇家马德里", "皇马"};
constexpr std::array<SV, 1> kChelsea{"切尔西"};
constexpr std::array<SV, 1> kLiverpool{"利物浦"};
constexpr std::array<SV, 1> kArsenal{"阿森纳"};
constexpr std::array<SV, 2> kCity{"曼彻斯特城", "曼城"};
constexpr std::array<SV, 2> kUnited{"曼彻斯特联", "曼联"};
constexpr std::array<SV, 3> kHilal{"艾希拉尔", "阿尔希拉尔", "希拉尔"};
constexpr std::array<SV, 3> kIttihad{"吉达联合", "伊蒂哈德吉达", "伊蒂哈德"};

// Full and short forms are separate keys sharing one names array; only keys are searched by
// _find_alias, so a name such as 吉达联合 that is not a key is never found there.
constexpr std::array<TeamAlias, 11> kTeams{{
    {"拜仁", kBayern},
    {"拜仁慕尼黑", kBayern},
    {"皇马", kReal},
    {"皇家马德里", kReal},
    {"切尔西", kChelsea},
    {"利物浦", kLiverpool},
    {"阿森纳", kArsenal},
    {"曼城", kCity},
    {"曼联", kUnited},
    {"希拉尔", kHilal},
    {"伊蒂哈德吉达", kIttihad},
}};

// Stripped, inner white space collapsed to one blank, full case folding.
std::string comparison_form(std::string_view s) {
  // Compiled once; "  EFL   Championship " becomes "efl championship".
  static const qiv::Regex kSpaces(R"(\s+)");
  return txt::casefold(kSpaces.replace_all(txt::strip(s), " "));
}

}  // namespace

constinit const std::span<const LeagueAlias> LEAGUE_ALIASES{kLeagues};
constinit const std::span<const TeamAlias> TEAM_ALIASES{kTeams};

// An exact comparison with no folding, so callers pass a canonical name such as the one
// canonical_league_name returns.
const LeagueAlias* league_alias_row(std::string_view canonical) {
  for (const auto& row : kLeagues) {
    if (row.canonical == canonical) return &row;
  }
  return nullptr;
}

const TeamAlias* team_alias_row(std::string_view key) {
  for (const auto& row : kTeams) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// Keys are sorted by text length, longest first, stable for equal lengths, so a longer key wins
// over a shorter one inside it: in "拜仁慕尼黑主场", with keys 拜仁 and 拜仁慕尼黑, the result is 拜仁慕尼黑.
// Matching is a plain case-sensitive substring test; empty keys are skipped and no match gives an
// empty string.
std::string _find_alias(std::string_view text, const std::vector<std::string_view>& keys) {
  std::vector<std::string_view> ordered = keys;
  std::stable_sort(ordered.begin(), ordered.end(), [](SV a, SV b) { return txt::length(a) > txt::length(b); });
  for (auto k : ordered) {
    if (!k.empty() && text.find(k) != std::string_view::npos) return std::string(k);
  }
  return "";
}

std::string _find_alias(std::string_view text, std::span<const TeamAlias> mapping) {
  std::vector<std::string_view> keys;
  for (const auto& row : mapping) keys.push_back(row.key);
  return _find_alias(text, keys);
}

// Built once on first call; each folded list starts with the canonical name, then the row's names,
// so a canonical name that is also among the names appears twice.
const std::vector<FoldedLeagueRow>& folded_league_rows() {
  static const std::vector<FoldedLeagueRow> rows = [] {
    std::vector<FoldedLeagueRow> out;
    for (const auto& row : kLeagues) {
      FoldedLeagueRow f{&row, {txt::casefold(row.canonical)}};
      for (auto n : row.names) f.folded.push_back(txt::casefold(n));
      out.push_back(std::move(f));
    }
    return out;
  }();
  return rows;
}

std::string canonical_league_name(std::string_view value) {
  // Comparison forms of every row's candidates, computed once.
  static const std::vector<std::vector<std::string>> kForms = [] {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : kLeagues) {
      std::vector<std::string> forms{comparison_form(row.canonical)};
      for (auto n : row.names) forms.push_back(comparison_form(n));
      out.push_back(std::move(forms));
    }
    return out;
  }();
  // The text is converted to UTF-32 and back before comparing. " EFL  championship" matches
  // kChampionship and gives "英冠", while an unknown " Foo " gives "Foo", stripped only, not
  // collapsed or folded.
  const std::string clean = txt::to_utf8(txt::to_u32(value));
  const std::string needle = comparison_form(clean);
  for (size_t i = 0; i < kLeagues.size(); ++i) {
    for (const auto& form : kForms[i]) {
      if (form == needle) return std::string(kLeagues[i].canonical);
    }
  }
  return txt::strip(clean);
}

// A known league gives its row's lid, which may be empty, and its names without duplicates; for
// example "英冠" gives lid "100235" and its three names. An unknown league gives an empty lid and
// only itself as a name.
Json league_scope_item(std::string_view value) {
  const std::string canonical = canonical_league_name(value);
  Json names = Json::array();
  std::string lid;
  if (const LeagueAlias* row = league_alias_row(canonical)) {
    lid = std::string(row->lid);
    for (auto n : row->names) {
      // The linear search keeps the first occurrence and the row's order.
      if (std::find(names.begin(), names.end(), Json(std::string(n))) == names.end()) {
        names.push_back(std::string(n));
      }
    }
  } else {
    names.push_back(canonical);
  }
  Json item = Json::object();
  item["input"] = canonical;
  item["lid"] = lid;
  item["qiv_names"] = std::move(names);
  return item;
}

}  // namespace qiv_rule_parser_v4
