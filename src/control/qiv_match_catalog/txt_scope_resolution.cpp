/*
 * Turns the fields read from a TXT rule into one saved scope, trying the scope kinds in a fixed
 * order. Any of 比赛, 开赛时间, 主队 or 客队 asks for one match; otherwise 球队 asks for a team; otherwise 联赛
 * asks for a league; otherwise only an explicit all-matches clause gives all. A match is found in
 * the catalog by kick-off instant, then by league and both team names, and only then through the
 * caller's resolver. A league is bound from the parser's table first and from the catalog only
 * when that fails. Every result goes through serialize_scope, and every refusal is built by
 * _scope_failure.
 */
#include "qiv_match_catalog/txt_scope_resolution.hpp"

#include <vector>

#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/name_keys.hpp"
#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_match_catalog/txt_scope_fields.hpp"
#include "qiv_rule_parser_v4/aliases.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_match_catalog {
namespace {

using qiv::Json;
using qiv::json::member;

// A missing or non-array list reads as empty, so a null catalog yields no entries. The static
// empty array lets the function return a reference in that case too.
const Json& list_of(const Json& catalog, const char* mode) {
  static const Json none = Json::array();
  const Json& list = member(catalog, mode);
  return list.is_array() ? list : none;
}

ScopeResolution resolution(const std::string& mode, const Json& items, const Json& fields) {
  return {serialize_scope(mode, items), mode, fields};
}

}  // namespace

std::optional<EasternDateTime> _match_kickoff(const Json& item) { return _catalog_kickoff_eastern(item); }

Json _team_scope_item(const std::string& team) {
  namespace parser = qiv_rule_parser_v4;
  // The direct alias row is tried first. If it has no names, the table is scanned by _name_key
  // over each row's key and names, and the first matching row wins.
  std::span<const std::string_view> aliases;
  if (const parser::TeamAlias* row = parser::team_alias_row(team)) aliases = row->names;
  if (aliases.empty()) {
    const std::string key = _name_key(team);
    for (const parser::TeamAlias& row : parser::TEAM_ALIASES) {
      bool same = _name_key(row.key) == key;
      for (std::string_view name : row.names) same = same || _name_key(name) == key;
      if (same) {
        aliases = row.names;
        break;
      }
    }
  }
  // team_id is always null. The display name is the row's first name, so any alias in a row turns
  // into that one name.
  return Json{{"team_id", nullptr}, {"display_name", _text(aliases.empty() ? std::string_view(team) : aliases.front())}};
}

Json _league_scope_item(const std::string& league, const Json& catalog) {
  std::vector<const Json*> equivalent;
  // A catalog league binds only when it is the single equivalent one and has a non-empty id. Two
  // equivalents, or one without an id, fall through to the parser's table.
  for (const Json& item : list_of(catalog, MODE_LEAGUE))
    if (_names_equivalent(member(item, "display_name"), league, _LEAGUE_ALIAS_GROUPS())) equivalent.push_back(&item);
  if (equivalent.size() == 1 && !_text(member(*equivalent[0], "league_id")).empty())
    return _public_item(MODE_LEAGUE, *equivalent[0]);

  const Json parsed = qiv_rule_parser_v4::league_scope_item(league);
  const std::string lid = _text(member(parsed, "lid"));
  // A display name alone never binds; the parser must give a lid.
  if (lid.empty())
    throw _scope_failure("MATCH_SCOPE_INVALID", "无法把联赛唯一绑定到QIV联赛ID；请先刷新比赛目录或使用已支持联赛名称。",
                         Json{{"league", league}});
  const Json& names = member(parsed, "qiv_names");
  // The display name comes from the first qiv_names entry, then the parser's input, then the
  // league as typed.
  std::string display = names.is_array() && !names.empty() ? _text(names[0]) : std::string();
  if (display.empty()) display = _text(member(parsed, "input"));
  if (display.empty()) display = _text(league);
  return Json{{"league_id", lid}, {"display_name", display}};
}

Json resolve_match_identity(const Json& fields, const Json& catalog, const CandidateResolver& candidate_resolver) {
  // Both sides are compared as to_utc() instants. Catalog items whose kick-off cannot be read are
  // skipped.
  const EasternDateTime target = parse_eastern_kickoff(member(fields, "kickoff"));
  Json candidates = Json::array();
  for (const Json& item : list_of(catalog, MODE_MATCH)) {
    const auto kickoff = _match_kickoff(item);
    if (kickoff && kickoff->to_utc() == target.to_utc()) candidates.push_back(item);
  }
  if (candidates.empty()) throw _scope_failure("MATCH_NOT_FOUND", "开赛时间对应的QIV比赛不存在。", fields);

  std::vector<const Json*> exact;
  // The league is compared with league alias groups and the teams with team alias groups. Two
  // exact hits are an error, never a pick.
  for (const Json& c : candidates)
    if (_names_equivalent(member(c, "league_name"), member(fields, "league"), _LEAGUE_ALIAS_GROUPS()) &&
        _names_equivalent(member(c, "home_name"), member(fields, "home"), _TEAM_ALIAS_GROUPS()) &&
        _names_equivalent(member(c, "away_name"), member(fields, "away"), _TEAM_ALIAS_GROUPS()))
      exact.push_back(&c);
  if (exact.size() > 1) throw _scope_failure("MATCH_AMBIGUOUS", "存在多场身份相同的QIV比赛，无法唯一确定。", fields);

  const Json* choice = exact.empty() ? nullptr : exact[0];
  // The resolver is asked only when no candidate matched by name. A non-empty answer counts only
  // if it equals the match_id of a candidate; a null or empty answer falls through to the refusals
  // below.
  if (!choice && candidate_resolver) {
    const std::string answer = _text(candidate_resolver(Json(fields), candidates));
    if (!answer.empty()) {
      for (const Json& c : candidates) {
        const std::string id = _text(member(c, "match_id"));
        if (!id.empty() && id == answer) choice = &c;  // the later of equal ids
      }
      if (!choice) throw _scope_failure("MATCH_NOT_FOUND", "候选解析器返回了目录外比赛ID，已拒绝保存。", fields);
    }
  }
  if (!choice) {
    // With nothing chosen, several candidates at that minute count as ambiguous, while a single
    // one means its names differ from the input.
    if (candidates.size() > 1) throw _scope_failure("MATCH_AMBIGUOUS", "无法从同期开赛候选中唯一确定比赛。", fields);
    throw _scope_failure("MATCH_NOT_FOUND", "QIV候选比赛名称与输入不一致。", fields);
  }
  Json item = _public_item(MODE_MATCH, *choice);
  // This check runs after a choice is made: _public_item can give an empty match_id when the
  // catalog item had none.
  if (_text(item["match_id"]).empty()) throw _scope_failure("MATCH_ID_MISSING", "QIV比赛缺少match_id/gidm/gid。", fields);
  return item;
}

ScopeResolution resolve_txt_scope(const Json& text, const CatalogProvider& catalog_provider,
                                  const CandidateResolver& candidate_resolver) {
  const Json fields = extract_txt_scope_fields(text);
  auto field = [&fields](const char* key) { return fields[key].get<std::string>(); };
  // The zone is checked before anything else, so an unsupported zone also fails a league, team or
  // all-matches scope.
  _validate_requested_timezone(field("timezone"));

  // Any one of these four fields demands a full match identity. Example: "比赛: A vs B；联赛: X" fails
  // with "缺少：kickoff" instead of falling back to team or league.
  if (!field("fixture").empty() || !field("kickoff").empty() || !field("home").empty() || !field("away").empty()) {
    std::vector<std::string> missing;
    for (const char* key : {"league", "kickoff", "home", "away"})
      if (field(key).empty()) missing.push_back(key);
    if (!missing.empty())
      throw _scope_failure("INCOMPLETE_MATCH_IDENTITY",
                           "具体比赛必须同时提供联赛、开赛时间、主队和客队。缺少：" + qiv::text::join(missing, "、"), fields);
    if (!catalog_provider) throw _scope_failure("MATCH_NOT_FOUND", "当前没有可读取的QIV比赛目录。", fields);
    // This is the only provider call on the match path.
    const Json catalog = catalog_provider();
    return resolution(MODE_MATCH, Json::array({resolve_match_identity(fields, catalog, candidate_resolver)}), fields);
  }
  // A team wins over a league when both are given and there are no match fields.
  if (!field("team").empty()) return resolution(MODE_TEAM, Json::array({_team_scope_item(field("team"))}), fields);
  if (!field("league").empty()) {
    Json item;
    try {
      // The first attempt passes no catalog, so only the parser's table is used. The catalog is
      // read only on failure, and without a provider the parser's error propagates unchanged.
      item = _league_scope_item(field("league"));
    } catch (const ScopeResolutionError&) {
      if (!catalog_provider) throw;
      item = _league_scope_item(field("league"), catalog_provider());
    }
    return resolution(MODE_LEAGUE, Json::array({item}), fields);
  }
  // No scope at all is refused: a mistyped label must never widen a rule to every match.
  if (field("all").empty())
    throw _scope_failure("MATCH_SCOPE_INVALID", "TXT规则未写明比赛范围；请写明联赛、比赛或“全部比赛”。", fields);
  // All matches is the only mode saved with no items.
  return resolution(MODE_ALL, Json::array(), fields);
}

}  // namespace qiv_match_catalog
