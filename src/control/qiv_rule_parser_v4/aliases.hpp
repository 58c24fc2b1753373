#pragma once
// League and team alias tables and the lookups on them. The match catalog uses
// league_scope_item and TEAM_ALIASES too, so they live here, public, in one place.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_rule_parser_v4 {

struct LeagueAlias {
  std::string_view canonical;               // short name, e.g. "英超"
  std::string_view lid;                     // the site's league id, "" when unknown
  std::span<const std::string_view> names;  // accepted names (the canonical among them)
};

struct TeamAlias {
  std::string_view key;                     // team key searched in rule text
  std::span<const std::string_view> names;  // accepted full names
};

// In table order (the order decides ties).
extern const std::span<const LeagueAlias> LEAGUE_ALIASES;
extern const std::span<const TeamAlias> TEAM_ALIASES;

// Each row with the full case folding of its candidates (canonical name first, then
// its names), computed once; read-only.
struct FoldedLeagueRow {
  const LeagueAlias* row;
  std::vector<std::string> folded;
};
const std::vector<FoldedLeagueRow>& folded_league_rows();

// The row of a canonical league name, or nullptr.
const LeagueAlias* league_alias_row(std::string_view canonical);
// The row of a team key, or nullptr.
const TeamAlias* team_alias_row(std::string_view key);

// The first key (longest first, equal lengths in the given order) that occurs in
// `text` as an exact, case-sensitive substring; "" when none does.
std::string _find_alias(std::string_view text, const std::vector<std::string_view>& keys);
// The same over the keys of TEAM_ALIASES.
std::string _find_alias(std::string_view text, std::span<const TeamAlias> mapping);

// The canonical short name of a league written in any accepted form (compared
// stripped, with inner white space collapsed and case-folded); otherwise the value
// itself, stripped.
std::string canonical_league_name(std::string_view value);

// {"input": canonical name, "lid": site league id or "", "qiv_names": accepted names}.
qiv::Json league_scope_item(std::string_view value);

}  // namespace qiv_rule_parser_v4
