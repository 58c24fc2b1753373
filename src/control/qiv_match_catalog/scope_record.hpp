#pragma once
// A rule's saved match scope (`match_scope`): {"version": 1, "mode": ..., "items": [...]}
// built from chosen entries, restored from any stored value (data of the wrong shape
// degrades, never throws), bound to the current catalog by exact identity, and
// checked before it is stored. Pure functions: arguments are never changed and every
// result is a new value.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_match_catalog {

inline constexpr int SCOPE_VERSION = 1;
const std::vector<std::string>& MODES();           // all, league, team, match
const std::vector<std::string>& SELECTOR_MODES();  // all, league, match
inline constexpr const char* LEGACY_TEAM_SCOPE_MESSAGE = "此规则使用旧版球队范围，请重新选择比赛范围后再编辑";
// The label of a mode ("按联赛"); "" for an unknown mode.
std::string mode_label(std::string_view mode);

// The item of `mode` built from an entry: only that mode's keys, cleaned, ids null
// when empty (match_id never null); {} for any other mode.
qiv::Json _public_item(std::string_view mode, const qiv::Json& item);
// A record of `mode` (exactly one of MODES, else "all") with one item per entry.
qiv::Json serialize_scope(const qiv::Json& mode, const qiv::Json& items);
// A well-formed record from any stored value.
qiv::Json normalize_saved_scope(const qiv::Json& value);
// The rule's match_scope, else its older league list, league or team, else all.
qiv::Json legacy_scope_from_rule(const qiv::Json& rule);
// The record with each item marked "ok" (catalog values), "missing" or, with a null
// catalog, "pending".
qiv::Json reconcile_scope(const qiv::Json& saved_scope, const qiv::Json& catalog);
// (record, messages): at most one message; none when the scope is usable.
std::pair<qiv::Json, std::vector<std::string>> validate_scope(const qiv::Json& saved_scope, const qiv::Json& catalog);
// The check before a record is stored: none, or one message. Whatever it accepts, the
// engine's own structure check accepts too.
std::vector<std::string> validate_scope_for_persist(const qiv::Json& saved_scope);

}  // namespace qiv_match_catalog
