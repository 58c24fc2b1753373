/*
 * Keeps the parser's tables as constexpr arrays private to this file and publishes them only as
 * spans over those arrays. The order of each initializer list is therefore the order callers see.
 * FILLER_RE is built once, on its first call, as an alternation of the escaped filler words in
 * list order.
 */
#include "qiv_rule_parser_v3_3/constants.hpp"

#include <array>
#include <string>

#include "util/regex.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using sv = std::string_view;

constexpr std::array<sv, 3> kEpl{"英格兰超级联赛", "英格兰超级足球联赛", "英超"};
constexpr std::array<sv, 2> kChampionship{"英格兰冠军联赛", "英冠"};
constexpr std::array<sv, 3> kBundesliga{"德国甲组联赛", "德国甲级联赛", "德甲"};
constexpr std::array<sv, 3> kBundesliga2{"德国乙组联赛", "德国乙级联赛", "德乙"};
constexpr std::array<sv, 3> kLaLiga{"西班牙甲组联赛", "西班牙甲级联赛", "西甲"};
constexpr std::array<sv, 3> kSerieA{"意大利甲组联赛", "意大利甲级联赛", "意甲"};
constexpr std::array<sv, 3> kLigue1{"法国甲组联赛", "法国甲级联赛", "法甲"};
constexpr std::array<sv, 3> kEredivisie{"荷兰甲组联赛", "荷兰甲级联赛", "荷甲"};
constexpr std::array<sv, 2> kProLeague{"比利时甲组联赛", "比甲"};
constexpr std::array<sv, 2> kSuperLig{"土耳其超级联赛", "土超"};
constexpr std::array<sv, 2> kCsl{"中国超级联赛", "中超"};
constexpr std::array<sv, 1> kTff1{"土耳其甲组联赛"};

// Each template size must match its entry count: too many entries fail to compile, and too few
// leave empty trailing entries. The last entry has an empty lid.
constexpr std::array<LeagueAlias, 12> kLeagues{{
    {"英超", "100021", kEpl},
    {"英冠", "100235", kChampionship},
    {"德甲", "100028", kBundesliga},
    {"德乙", "100117", kBundesliga2},
    {"西甲", "100030", kLaLiga},
    {"意甲", "100026", kSerieA},
    {"法甲", "100032", kLigue1},
    {"荷甲", "100049", kEredivisie},
    {"比甲", "100111", kProLeague},
    {"土超", "100123", kSuperLig},
    {"中超", "100210", kCsl},
    {"土耳其甲组联赛", "", kTff1},
}};

constexpr std::array<sv, 2> kBayern{"拜仁慕尼黑", "拜仁"};
constexpr std::array<sv, 2> kReal{"皇家马德里", "皇马"};
constexpr std::array<sv, 1> kChelsea{"切尔西"};
constexpr std::array<sv, 1> kLiverpool{"利物浦"};
constexpr std::array<sv, 1> kArsenal{"阿森纳"};
constexpr std::array<sv, 2> kManCity{"曼彻斯特城", "曼城"};
constexpr std::array<sv, 2> kManUtd{"曼彻斯特联", "曼联"};

// The short and full spellings are separate keys that share one names array, so either spelling
// yields the same list.
constexpr std::array<TeamAlias, 9> kTeams{{
    {"拜仁", kBayern},
    {"拜仁慕尼黑", kBayern},
    {"皇马", kReal},
    {"皇家马德里", kReal},
    {"切尔西", kChelsea},
    {"利物浦", kLiverpool},
    {"阿森纳", kArsenal},
    {"曼城", kManCity},
    {"曼联", kManUtd},
}};

// Words of several characters come before the one-character words they begin with, such as 主队
// before 主, so a first-wins scan reaches the longer word first.
constexpr std::array<Direction, 16> kDirections{{
    {"主队", "handicap", "H"},
    {"主", "handicap", "H"},
    {"客队", "handicap", "C"},
    {"客", "handicap", "C"},
    {"领先队", "handicap", "leading_team"},
    {"领先球队", "handicap", "leading_team"},
    {"落后队", "handicap", "losing_team"},
    {"落后球队", "handicap", "losing_team"},
    {"让球方", "handicap", "handicap_giver"},
    {"受让方", "handicap", "handicap_receiver"},
    {"赛前让球方", "handicap", "pregame_giver"},
    {"指定球队", "handicap", "selected_team"},
    {"大球", "total", "O"},
    {"大", "total", "O"},
    {"小球", "total", "U"},
    {"小", "total", "U"},
}};

constexpr std::array<OpWord, 24> kOps{{
    {">=", ">="},   {"≥", ">="},     {"大于等于", ">="}, {"不低于", ">="}, {"至少", ">="},
    {"以上", ">="}, {"<=", "<="},    {"≤", "<="},       {"小于等于", "<="}, {"不高于", "<="},
    {"不超过", "<="}, {"最多", "<="}, {"以下", "<="},    {">", ">"},        {"大于", ">"},
    {"高于", ">"},  {"超过", ">"},    {"<", "<"},        {"小于", "<"},     {"低于", "<"},
    {"少于", "<"},  {"=", "="},       {"等于", "="},     {"恰好", "="},
}};

constexpr std::array<sv, 25> kFillers{
    "的",   "如果", "那么", "就",   "帮我", "请",   "当前", "现在", "时候",
    "时",   "这支", "这个", "该",   "进行", "足球", "比赛", "球赛", "队伍",
    "球队", "球",   "盘口", "赔率", "水位", "主盘口", "滚盘",
};

}  // namespace

// These initializers are constant expressions, so the spans are set before any dynamic initializer
// in another file can read them.
const std::span<const LeagueAlias> LEAGUE_ALIASES{kLeagues};
const std::span<const TeamAlias> TEAM_ALIASES{kTeams};
const std::span<const Direction> DIRECTION_MAP{kDirections};
const std::span<const OpWord> OP_MAP{kOps};
const std::span<const std::string_view> FILLER_WORDS{kFillers};

const qiv::Regex& FILLER_RE() {
  // Initialization of a function-local static runs once, even when the first calls come from
  // several threads at the same time.
  static const qiv::Regex re = [] {
    std::string pattern;
    for (std::string_view w : kFillers) {
      if (!pattern.empty()) pattern += '|';
      // Escaping makes each word match only as literal text. Alternatives are tried in list order,
      // so 球队 is matched whole before 球 can match its first character.
      pattern += qiv::Regex::escape(w);
    }
    return qiv::Regex(pattern);
  }();
  return re;
}

}  // namespace qiv_rule_parser_v3_3
