#pragma once
// The legacy rule parser's fixed vocabulary: version, monitoring-day defaults and the
// alias, direction, comparison and filler tables. Table order matters (the first
// entry wins among equal candidates), so every table is an ordered list.
#include <span>
#include <string_view>

namespace qiv {
class Regex;
}

namespace qiv_rule_parser_v3_3 {

// Rule schema version; also the engine state document's version.
inline constexpr std::string_view VERSION = "3.3";
inline constexpr std::string_view DEFAULT_TODAY_TZ = "America/New_York";
inline constexpr int DEFAULT_TODAY_CUTOFF_HOUR = 12;

struct LeagueAlias {
  std::string_view key;  // as the user writes it
  std::string_view lid;  // the site's league id, empty when unknown
  std::span<const std::string_view> names;
};
extern const std::span<const LeagueAlias> LEAGUE_ALIASES;

struct TeamAlias {
  std::string_view key;
  std::span<const std::string_view> names;
};
extern const std::span<const TeamAlias> TEAM_ALIASES;

struct Direction {
  std::string_view word;
  std::string_view market;      // "handicap" or "total"
  std::string_view bet_target;  // "H", "C", "O", "U", "leading_team", ...
};
extern const std::span<const Direction> DIRECTION_MAP;

struct OpWord {
  std::string_view word;
  std::string_view op;  // ">=", "<=", ">", "<", "="
};
extern const std::span<const OpWord> OP_MAP;

// The filler words in the order the pattern tries them.
extern const std::span<const std::string_view> FILLER_WORDS;
// One filler word; longer words that begin with a shorter one come first.
const qiv::Regex& FILLER_RE();

}  // namespace qiv_rule_parser_v3_3
