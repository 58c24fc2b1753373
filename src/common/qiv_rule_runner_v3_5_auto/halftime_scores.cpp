/*
 * Records half-time scores in the state document and copies them back onto game records. Game
 * records and raw half-time rows both go through one template, capture, by being viewed as an
 * Observation of references, so both sources write identical records. Capture writes under every
 * key a game has; attach tries the keys GIDM first and takes the first entry whose identity
 * agrees.
 */
#include "qiv_rule_runner_v3_5_auto/halftime_scores.hpp"

#include "qiv_rule_runner_v3_3/condition_values.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/fact_identity.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace b = qiv_rule_runner_v3_3;
using qiv::Json;

namespace {

constexpr const char* kSection = "halftime_scores";

std::vector<std::string> keys_of(std::string_view gidm, std::string_view gid) {
  std::vector<std::string> keys;
  for (std::string key : {gidm_fact_key(gidm), gid_fact_key(gid)})
    if (!key.empty()) keys.push_back(std::move(key));
  return keys;
}

// The fields a capture reads, from a game record or a half-time row.
struct Observation {
  // References only: an Observation must not outlive the record it was built from, and capture
  // uses each one within a single loop step.
  const std::string &gid, &gidm, &home, &away, &league, &datetime, &clock;
  const std::optional<long long> &score_h, &score_c;
};
Observation observation(const b::GameRecord& g) {
  return {g.gid, g.gidm, g.home, g.away, g.league, g.datetime, g.clock, g.score_h, g.score_c};
}
Observation observation(const HalftimeRow& r) {
  return {r.gid, r.gidm, r.home, r.away, r.league, r.datetime, r.clock, r.score_h, r.score_c};
}

// The record of one observation at the marker, or null when it is not one.
Json record_of(const Observation& o) {
  // The clock is trimmed and uppercased first, so " mtime^ht " also matches the marker.
  if (qiv::text::upper(qiv::text::strip(o.clock)) != HALFTIME_MARKER) return Json();
  // A missing or negative score makes the observation unusable; 0-0 at half time is still stored.
  if (!o.score_h || !o.score_c || *o.score_h < 0 || *o.score_c < 0) return Json();
  Json r = Json::object();
  r["score_h"] = *o.score_h;
  r["score_c"] = *o.score_c;
  r["gid"] = o.gid;
  r["gidm"] = o.gidm;
  r["home"] = o.home;
  r["away"] = o.away;
  r["league"] = o.league;
  r["datetime"] = o.datetime;
  // captured_at changes on every call, which is why capture compares records without it; otherwise
  // every poll would rewrite the entry and save.
  r["captured_at"] = qiv::local_time_text();
  r["source"] = HALFTIME_MARKER;
  return r;
}

template <class Game>
bool capture(Json& state, const std::vector<Game>& games) {
  if (!state.is_object()) return false;
  // The empty section is added to the in-memory document even when nothing is then written; it
  // reaches disk only with some later save.
  if (!state.contains(kSection)) state[kSection] = Json::object();
  Json& section = state[kSection];
  if (!section.is_object()) return false;
  bool changed = false;
  for (const Game& game : games) {
    const Observation o = observation(game);
    const Json record = record_of(o);
    if (record.is_null()) continue;
    for (const std::string& key : keys_of(o.gidm, o.gid)) {
      auto it = section.find(key);
      // An identical entry keeps its first captured_at; a different score or different identity
      // texts replace the whole entry.
      if (it != section.end() && same_record_except(*it, record, "captured_at")) continue;
      section[key] = record;
      changed = true;
    }
  }
  if (changed) b::save_state(state);
  return changed;
}

}  // namespace

std::vector<std::string> _halftime_score_keys(const b::GameRecord& game) { return keys_of(game.gidm, game.gid); }
std::vector<std::string> _halftime_score_keys(const HalftimeRow& row) { return keys_of(row.gidm, row.gid); }

bool _halftime_score_record_matches(const b::GameRecord& game, const Json* record) {
  if (!record || !record->is_object()) return false;
  return fact_identity_agrees(fact_identity(*record), fact_identity(game));
}

bool capture_halftime_score_snapshots(Json& state, const std::vector<b::GameRecord>& games) {
  return capture(state, games);
}
bool capture_halftime_score_snapshots(Json& state, const std::vector<HalftimeRow>& rows) {
  return capture(state, rows);
}

std::vector<b::GameRecord>& attach_halftime_score_snapshots(const Json& state, std::vector<b::GameRecord>& games) {
  const Json* section = qiv::json::find_member(state, kSection);
  if (!section || !section->is_object()) return games;
  for (b::GameRecord& game : games) {
    const Json* entry = nullptr;
    for (const std::string& key : _halftime_score_keys(game)) {
      const Json* candidate = qiv::json::find_member(*section, key);
      if (_halftime_score_record_matches(game, candidate)) {
        entry = candidate;
        break;
      }
    }
    if (!entry) continue;
    const Json* h = qiv::json::find_member(*entry, "score_h");
    const Json* c = qiv::json::find_member(*entry, "score_c");
    // Both scores must read as whole numbers for either to be set, so a game never carries just
    // one of the pair.
    const auto score_h = h ? b::stored_whole_number(*h) : std::nullopt;
    const auto score_c = c ? b::stored_whole_number(*c) : std::nullopt;
    if (score_h && score_c) {
      game.halftime_score_h = score_h;
      game.halftime_score_c = score_c;
    } else {
      game.halftime_score_h.reset();
      game.halftime_score_c.reset();
    }
  }
  return games;
}

}  // namespace qiv_rule_runner_v3_5_auto
