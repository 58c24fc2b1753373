/*
 * Builds, cleans, reconciles and validates match-scope records of the form {version, mode, items}.
 * Stored values go through normalize_saved_scope, which falls back to the all mode for anything
 * unknown. It keeps only object items with a display name, each reduced by `_public_item` to its
 * mode's public fields. reconcile_scope marks items pending, ok or missing against a catalog by
 * item_identity. validate_scope_for_persist checks shape and then defers to the rule engine's
 * structure check, and validate_scope combines both into a record plus messages.
 * legacy_scope_from_rule maps older rule fields onto the same record.
 */
#include "qiv_match_catalog/scope_record.hpp"

#include <algorithm>
#include <map>

#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/name_keys.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_match_catalog {
namespace {

using qiv::Json;
using qiv::json::member;

// Because `_text` empties null, false, zero and blank values, an id of 0 or "  " is stored as
// null.
Json text_or_null(const Json& value) {
  const std::string s = _text(value);
  return s.empty() ? Json() : Json(s);
}

// The comparison is exact and case-sensitive; stored_mode lower-cases before calling it.
bool is_mode(const std::string& mode) {
  const auto& modes = MODES();
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// The stored mode, cleaned and lower-cased.
std::string stored_mode(const Json& scope) { return qiv::text::lower(_text(member(scope, "mode"))); }

Json record(const std::string& mode, Json items) {
  Json r = Json::object();
  r["version"] = SCOPE_VERSION;
  r["mode"] = mode;
  r["items"] = std::move(items);
  return r;
}

// The elements of a stored list; anything that is not a list holds none.
const Json& walkable(const Json& value) {
  // A shared empty array, so the returned reference stays valid after the call.
  static const Json none = Json::array();
  return value.is_array() ? value : none;
}

Json marked(Json item, const char* verification) {
  item["verification"] = verification;
  return item;
}

const char* const kItemsNotList = "MATCH_SCOPE_INVALID：比赛范围items必须是列表。";

}  // namespace

const std::vector<std::string>& MODES() {
  static const std::vector<std::string> modes = {MODE_ALL, MODE_LEAGUE, MODE_TEAM, MODE_MATCH};
  return modes;
}

const std::vector<std::string>& SELECTOR_MODES() {
  static const std::vector<std::string> modes = {MODE_ALL, MODE_LEAGUE, MODE_MATCH};
  return modes;
}

std::string mode_label(std::string_view mode) {
  for (const auto& [m, label] : MODE_LABELS())
    if (m == mode) return label;
  // An unknown mode gives an empty label.
  return {};
}

// League and team items keep only their id and display_name, while match items keep the full match
// fields. Any other mode, including all, gives an empty object. Ids become null when empty, and
// names become "" when empty.
Json _public_item(std::string_view mode, const Json& item) {
  Json out = Json::object();
  if (mode == MODE_LEAGUE || mode == MODE_TEAM) {
    const char* id = mode == MODE_LEAGUE ? "league_id" : "team_id";
    out[id] = text_or_null(member(item, id));
    out["display_name"] = _text(member(item, "display_name"));
  } else if (mode == MODE_MATCH) {
    out["match_id"] = _text(member(item, "match_id"));
    out["display_name"] = _text(member(item, "display_name"));
    out["league_id"] = text_or_null(member(item, "league_id"));
    for (const char* key : {"league_name", "kickoff", "kickoff_et", "home_name", "away_name"})
      out[key] = _text(member(item, key));
    out["gid"] = text_or_null(member(item, "gid"));
    out["gidm"] = text_or_null(member(item, "gidm"));
  }
  return out;
}

Json serialize_scope(const Json& mode_value, const Json& items) {
  // Unlike stored_mode, no cleaning or lower-casing happens here, so "LEAGUE" or a non-string
  // falls back to all, whose items are always dropped.
  const std::string mode = mode_value.is_string() && is_mode(mode_value.get<std::string>())
                               ? mode_value.get<std::string>()
                               : std::string(MODE_ALL);
  Json out = Json::array();
  if (mode != MODE_ALL)
    for (const Json& entry : walkable(items)) out.push_back(_public_item(mode, entry));
  return record(mode, std::move(out));
}

Json normalize_saved_scope(const Json& value) {
  if (!value.is_object()) return serialize_scope(MODE_ALL, Json());
  std::string mode = stored_mode(value);
  if (!is_mode(mode)) mode = MODE_ALL;
  Json items = Json::array();
  if (mode != MODE_ALL) {
    for (const Json& element : walkable(member(value, "items"))) {
      if (!element.is_object()) continue;
      Json item = _public_item(mode, element);
      // Items without a display name are dropped, so a match item carrying only match_id
      // disappears.
      if (!item["display_name"].get<std::string>().empty()) items.push_back(std::move(item));
    }
  }
  return serialize_scope(mode, items);
}

// The order of precedence is: a stored match_scope object, then scope.league_any, then a single
// scope.league with input, then scope.team, and otherwise all.
Json legacy_scope_from_rule(const Json& rule) {
  const Json& saved = member(rule, "match_scope");
  if (saved.is_object()) return normalize_saved_scope(saved);
  const Json& scope_value = member(rule, "scope");
  const Json scope = scope_value.is_object() ? scope_value : Json::object();
  Json leagues = walkable(member(scope, "league_any"));
  const Json& league = member(scope, "league");
  if (leagues.empty() && league.is_object() && !_text(member(league, "input")).empty()) leagues = Json::array({league});
  if (!leagues.empty()) {
    Json items = Json::array();
    for (const Json& element : leagues) {
      // Legacy league entries without input are skipped, and their lid becomes league_id.
      if (!element.is_object() || _text(member(element, "input")).empty()) continue;
      items.push_back(Json{{"league_id", text_or_null(member(element, "lid"))},
                           {"display_name", _text(member(element, "input"))}});
    }
    return serialize_scope(MODE_LEAGUE, items);
  }
  const Json& team = member(scope, "team");
  const std::string team_name = team.is_object() ? _text(member(team, "input")) : std::string();
  if (!team_name.empty())
    return serialize_scope(MODE_TEAM, Json::array({Json{{"team_id", nullptr}, {"display_name", team_name}}}));
  return serialize_scope(MODE_ALL, Json());
}

Json reconcile_scope(const Json& saved_scope, const Json& catalog) {
  const Json normalized = normalize_saved_scope(saved_scope);
  const std::string mode = normalized["mode"];
  if (mode == MODE_ALL) return normalized;
  Json items = Json::array();
  // Without a catalog, nothing can be checked, so each item is marked pending as stored.
  if (catalog.is_null()) {
    for (const Json& item : normalized["items"]) items.push_back(marked(item, "pending"));
    return record(mode, std::move(items));
  }
  std::map<std::string, const Json*> available;
  // When identities repeat, a later catalog entry replaces an earlier one.
  for (const Json& entry : walkable(member(catalog, mode))) available[item_identity(mode, entry)] = &entry;
  for (const Json& item : normalized["items"]) {
    const auto found = available.find(item_identity(mode, item));
    // A found item is rebuilt from the catalog entry, so the catalog's current names replace the
    // saved ones.
    items.push_back(found == available.end() ? marked(item, "missing") : marked(_public_item(mode, *found->second), "ok"));
  }
  return record(mode, std::move(items));
}

// Returns at most one message; an empty result means the scope may be stored.
std::vector<std::string> validate_scope_for_persist(const Json& saved_scope) {
  if (!saved_scope.is_object()) return {"MATCH_SCOPE_INVALID：比赛范围不是对象。"};
  const std::string mode = stored_mode(saved_scope);
  if (!is_mode(mode)) return {"MATCH_SCOPE_INVALID：比赛范围模式无效。"};
  const Json& items = member(saved_scope, "items");
  if (!items.is_array()) return {kItemsNotList};
  if (mode == MODE_MATCH) {
    if (items.empty()) return {"MATCH_SCOPE_EMPTY：按比赛至少选择1项。"};
    for (const Json& item : items)
      if (!item.is_object() || _text(member(item, "match_id")).empty())
        return {"MATCH_ID_MISSING：按比赛的每个选项都必须包含match_id。"};
  }
  // What the engine would refuse must not be stored: its own structure check decides.
  const auto structure = qiv_rule_runner_v3_5_auto::_validate_match_scope_structure(Json{{"match_scope", saved_scope}});
  if (!structure.error) return {};
  const std::string& code = *structure.error;
  if (code == "items_empty") return {"MATCH_SCOPE_EMPTY：" + mode_label(mode) + "至少选择1项。"};
  if (code == "items_not_list") return {kItemsNotList};
  if (qiv::text::ends_with(code, "_missing_league_id"))
    return {"LEAGUE_ID_MISSING：按联赛的每个选项都必须包含league_id。"};
  if (qiv::text::ends_with(code, "_missing_match_id")) return {"MATCH_ID_MISSING：按比赛的每个选项都必须包含match_id。"};
  return {"MATCH_SCOPE_INVALID：比赛范围结构无效（" + code + "）。"};
}

std::pair<Json, std::vector<std::string>> validate_scope(const Json& saved_scope, const Json& catalog) {
  std::vector<std::string> refused = validate_scope_for_persist(saved_scope);
  // A refused scope still returns its normalized record alongside the refusal.
  if (!refused.empty()) return {normalize_saved_scope(saved_scope), refused};
  Json reconciled = reconcile_scope(saved_scope, catalog);
  const std::string mode = reconciled["mode"];
  if (mode == MODE_ALL) return {reconciled, {}};
  const Json& items = reconciled["items"];
  // Normalization can drop items that lack a display name, so a scope that passed the checks can
  // still arrive here with no items.
  if (items.empty()) return {reconciled, {mode_label(mode) + "至少选择1项。"}};
  if (catalog.is_null()) return {reconciled, {"尚未读取当前 QIV 比赛数据，无法验证已选范围。"}};
  std::vector<std::string> missing;
  for (const Json& item : items)
    if (item["verification"] == "missing" && missing.size() < 5) missing.push_back(_text(member(item, "display_name")));
  if (missing.empty()) return {reconciled, {}};
  return {reconciled, {"已选范围已失效/未找到：" + qiv::text::join(missing, "、") + "。请重新选择。"}};
}

}  // namespace qiv_match_catalog
