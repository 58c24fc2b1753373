#pragma once
// Clean texts and name keys of the catalog: loosely typed record values become clean
// texts (`_text`), search keys (`_norm`) and alias-aware name keys (`_name_key`) by
// which league and team names are compared. Pure functions; they never fail.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_match_catalog {

// A built-in alias table: groups of names that denote one league or one team.
using AliasGroups = std::vector<std::vector<std::string_view>>;
const AliasGroups& _LEAGUE_ALIAS_GROUPS();
const AliasGroups& _TEAM_ALIAS_GROUPS();

// A value as text with its white space untouched: "" for null, false, zero and empty
// values, a text as it is, other values in their text form.
std::string raw_text(const qiv::Json& value);

// Null, false, zero and empty values give ""; other values as text (numbers in
// decimal), split at white space and joined by one blank.
std::string _text(const qiv::Json& value);
std::string _text(std::string_view value);
inline std::string _text(const std::string& value) { return _text(std::string_view(value)); }
inline std::string _text(const char* value) { return _text(std::string_view(value)); }

// The search key: `_text` lower-cased without white space, middle dots, bullets,
// hyphens, underscores and parentheses of both widths.
std::string _norm(const qiv::Json& value);
std::string _norm(std::string_view value);
inline std::string _norm(const std::string& value) { return _norm(std::string_view(value)); }
inline std::string _norm(const char* value) { return _norm(std::string_view(value)); }

// The name key: NFKC, full case folding, a separate "fc" / "football club" and
// "足球俱乐部" / "俱乐部" removed, then everything but 0-9, a-z and U+3400..U+9FFF.
// May be empty.
std::string _name_key(const qiv::Json& value);
std::string _name_key(std::string_view value);
inline std::string _name_key(const std::string& value) { return _name_key(std::string_view(value)); }
inline std::string _name_key(const char* value) { return _name_key(std::string_view(value)); }

// The value's own key and the keys of every group holding it (no closure over groups).
std::set<std::string> _alias_keys(const qiv::Json& value, const AliasGroups& groups);
// True when the two alias-key sets share a key (never for two empty keys).
bool _names_equivalent(const qiv::Json& left, const qiv::Json& right, const AliasGroups& groups);

}  // namespace qiv_match_catalog
