/*
 * Freezes, for each rule carrying the unstarted flag, the pre-match games in that rule's scope
 * into the state document's `snapshots` map. It then answers later whether a game belongs to that
 * frozen list. Both paths build the same key with _unstarted_snapshot_key, so a snapshot is found
 * again by the rule's id text alone. capture_unstarted_scope_snapshots has to run before
 * unstarted_scope_matches can pass any game for a flagged rule, because a missing snapshot fails
 * every game.
 */
#include "qiv_rule_runner_v3_5_auto/unstarted_scope.hpp"

#include <iostream>

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_matching.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

}  // namespace

bool _unstarted_scope_flagged(const Json& rule) {
  // The flag counts only when is_set holds for the value reached through the two member lookups.
  return qiv::json::is_set(qiv::json::member(qiv::json::member(rule, "scope"), "unstarted_at_activation"));
}

std::string _unstarted_snapshot_key(const Json& rule) {
  // Two rules whose ids give the same text share one snapshot.
  return "UNSTARTED_SCOPE:" + qiv::json::text_of(qiv::json::member(rule, "id"));
}

Json _match_identity(const b::GameRecord& game) {
  return Json{{"gid", game.gid}, {"gidm", game.gidm}, {"home", game.home}, {"away", game.away},
              {"datetime", game.datetime}};
}

bool capture_unstarted_scope_snapshots(Json& state, const std::vector<b::GameRecord>& prematch_games,
                                       const Json& rules) {
  if (!rules.is_array()) return false;
  bool stored = false;
  for (const Json& rule : rules) {
    if (!_unstarted_scope_flagged(rule)) continue;
    const std::string key = _unstarted_snapshot_key(rule);
    // An existing snapshot is never replaced, which keeps the list fixed at its first capture and
    // costs no save.
    if (state["snapshots"].contains(key)) continue;
    Json matches = Json::array();
    for (const b::GameRecord& game : prematch_games)
      if (scope_matches_v35(game, rule)) matches.push_back(_match_identity(game));
    // The session bounds come from eastern_window() at capture time and are stored next to the
    // matches.
    const auto [start, end] = eastern_window();
    // The count is taken here because `matches` is moved into the state on the next line.
    const std::size_t count = matches.size();
    state["snapshots"][key] = Json{{"kind", "unstarted_scope"},
                                   {"rule_id", qiv::json::member(rule, "id")},
                                   {"captured_at_local", qiv::local_time_text()},
                                   {"session_start", start.isoformat()},
                                   {"session_end", end.isoformat()},
                                   {"matches", std::move(matches)}};
    // The state is saved once per new snapshot, inside the loop, so snapshots stored before a
    // later failure are already saved.
    b::save_state(state);
    stored = true;
    const Json* name = qiv::json::find_member(rule, "name");
    std::cout << (qiv::console_safe("[未开赛快照] " + (name ? qiv::text_form(*name) : std::string("未命名")) +
                                    " | 已锁定 " + std::to_string(count) + " 场当时尚未开赛的比赛") +
                  "\n")
              << std::flush;
  }
  // True if at least one snapshot was added by this call.
  return stored;
}

bool unstarted_scope_matches(const Json& state, const b::GameRecord& game, const Json& rule) {
  if (!_unstarted_scope_flagged(rule)) return true;
  const Json& snapshot = qiv::json::member(qiv::json::member(state, "snapshots"), _unstarted_snapshot_key(rule));
  // A flagged rule with no snapshot yet, or a non-object entry, passes no game.
  if (!snapshot.is_object()) return false;
  // Both the stored names and the game's names go through b::norm, so they are compared in the
  // same normalized form.
  const std::string home = b::norm(game.home);
  const std::string away = b::norm(game.away);
  const Json& matches = qiv::json::member(snapshot, "matches");
  if (!matches.is_array()) return false;
  for (const Json& item : matches) {
    // An empty gid or gidm on the game skips that test, so two empty ids never count as a match,
    // although the names still can.
    if (!game.gid.empty() && game.gid == qiv::json::text_of(qiv::json::member(item, "gid"))) return true;
    if (!game.gidm.empty() && game.gidm == qiv::json::text_of(qiv::json::member(item, "gidm"))) return true;
    if (b::norm(qiv::json::text_of(qiv::json::member(item, "home"))) == home &&
        b::norm(qiv::json::text_of(qiv::json::member(item, "away"))) == away) {
      return true;
    }
  }
  return false;
}

}  // namespace qiv_rule_runner_v3_5_auto
