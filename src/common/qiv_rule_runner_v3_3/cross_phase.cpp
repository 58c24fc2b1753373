/*
 * Runs the cross-phase rules in two steps that share the state document's `snapshots` section.
 * snapshot_cross_phase records, for each rule and pre-match game, which side gives the handicap
 * shortly before kick-off. monitor_cross_phase later finds that record for each live game and
 * prints a monitor line while the rule matches. The record is stored under the rule id and game
 * key, but it is looked up by rule id plus gidm or team names, so the key itself is never used to
 * find it again. All scope and rule tests go through the engine slots, so any replaced functions
 * apply here too.
 */
#include "qiv_rule_runner_v3_3/cross_phase.hpp"
#include "util/json_value.hpp"

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/monitor_common.hpp"
#include "qiv_rule_runner_v3_3/scope.hpp"
#include "util/clock.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;

// Anything but "H" is shown as the away team, an empty side included.
std::string side_name(std::string_view side) { return side == "H" ? "主队" : "客队"; }

// The name key of a stored name; a missing name has the empty key.
std::string stored_name_key(const Json& name) {
  // A string is normalised directly. Any other non-null value is normalised from its
  // qiv::text_form text, so a name stored as a number can still compare with the game's text name.
  if (name.is_string()) return norm(name.get_ref<const std::string&>());
  return name.is_null() ? std::string() : norm(qiv::text_form(name));
}

bool same_match(const Json& entry, const GameRecord& game) {
  const Json& gidm = member(entry, "gidm");
  // The gidm decides only when both the game and the entry have one. A differing gidm does not
  // reject the entry; it falls through to the name comparison.
  if (!game.gidm.empty() && is_set(gidm) && qiv::text_form(gidm) == game.gidm) return true;
  // Both team keys must match. Stored names that are null have the empty key.
  return norm(game.home) == stored_name_key(member(entry, "home")) &&
         norm(game.away) == stored_name_key(member(entry, "away"));
}

bool in_capture_window(const GameRecord& game) {
  // A game with no known time to kick-off, one already past kick-off (negative) and one more than
  // kSnapshotWindowMinutes away are left out. For example, 1.0 is inside the window and 1.3 is
  // outside it.
  return game.minutes_to_kickoff && *game.minutes_to_kickoff >= 0.0 &&
         *game.minutes_to_kickoff <= kSnapshotWindowMinutes;
}

}  // namespace

void snapshot_cross_phase(Json& state, const std::vector<GameRecord>& prematch_games, const Json& rules) {
  bool changed = false;
  for (const Json& rule : rules) {
    // Only cross-phase rules that ask for a snapshot take part.
    if (!has_phase(rule, "cross_phase") || !is_set(member(rule, "snapshot"))) continue;
    // A copy of the rule with bet_target set to handicap_giver is what resolve_side gets, whatever
    // the rule itself bets on.
    Json giver_rule = rule;
    giver_rule["bet_target"] = "handicap_giver";
    for (const GameRecord& game : prematch_games) {
      if (!scope_matches(game, rule) || !in_capture_window(game)) continue;
      const std::optional<double> magnitude = game.handicap_magnitude;
      const std::string giver = resolve_side(game, giver_rule);
      // No line, no giver, or a line below kSnapshotMinMagnitude (e.g. 0.75 against 1.0) records
      // nothing here. The game can still be captured on a later call while it stays inside the
      // window.
      if (!magnitude || giver.empty() || *magnitude < kSnapshotMinMagnitude) continue;
      const std::string key = rule_game_key(rule, game);
      // state.at throws when the section is absent; new_state and load_state both provide it.
      Json& snapshots = state.at("snapshots");
      // The first capture wins: later calls inside the window never overwrite the recorded giver
      // or line.
      if (snapshots.contains(key)) continue;

      Json entry = Json::object();
      entry["rule_id"] = required_rule_id(rule);
      entry["match_key"] = game_key(game);
      entry["gidm"] = game.gidm;
      entry["home"] = game.home;
      entry["away"] = game.away;
      entry["giver_side"] = giver;
      entry["handicap_magnitude"] = *magnitude;
      entry["captured_systime"] = game.systime;
      entry["captured_at_local"] = qiv::local_time_text();
      snapshots[key] = std::move(entry);

      print_monitor_line("[赛前快照] " + qiv::text_form(member(rule, "name")) + " | " + game.home + " vs " + game.away +
                             " | 让球=" + qiv::general_number(*magnitude) + " | 记录让球方=" + side_name(giver),
                         false);
      changed = true;
    }
  }
  // A single save per call, and only when an entry was added, so a call that finds everything
  // already recorded writes nothing.
  if (changed) save_state(state);
}

const Json* find_cross_phase_snapshot(const Json& state, const Json& rule_id, const GameRecord& game) {
  // Walks in stored order and returns the first fit. rule_id is compared as JSON, so 7 and "7" are
  // different ids.
  for (const auto& [key, entry] : state.at("snapshots").items()) {
    if (entry.is_object() && member(entry, "rule_id") == rule_id && same_match(entry, game)) return &entry;
  }
  return nullptr;
}

void monitor_cross_phase(const Json& state, const std::vector<GameRecord>& live_games, const Json& rules) {
  for (const Json& rule : rules) {
    if (!has_phase(rule, "cross_phase")) continue;
    for (const GameRecord& game : live_games) {
      if (!scope_matches(game, rule)) continue;
      // Without a pre-match record for this rule and game, nothing is printed.
      const Json* entry = find_cross_phase_snapshot(state, required_rule_id(rule), game);
      if (entry == nullptr) continue;
      // The recorded entry is handed to rule_match as its snapshot.
      if (rule_match(game, rule, entry).verdict != "MATCH") continue;
      print_monitor_line("[跨阶段命中-只监控] " + qiv::text_form(member(rule, "name")) + " | " + game.home + " vs " +
                             game.away + " | 赛前记录让球方=" + side_name(resolve_side(game, rule, entry)) +
                             " | 当前比分=" + value_text(game.score_h) + "-" + value_text(game.score_c),
                         true);
    }
  }
}

}  // namespace qiv_rule_runner_v3_3
