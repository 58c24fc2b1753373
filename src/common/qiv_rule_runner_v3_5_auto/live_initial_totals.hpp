#pragma once
// Live opening-total facts: the first main over/under line a match showed once live,
// taken only after this process saw the match pre-match at most 120 s before it first
// shows live in the first half by minute 2. Kept in the state document's
// `live_initial_totals` under one key per match ("GIDM:<gidm>", else "GID:<gid>"),
// written once and never replaced, and attached to later games as live_initial_total.
// The pre-match sightings live in this process's memory only, so after a restart a match
// already live can never have its current line taken for the opening one.
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr const char* LIVE_INITIAL_TOTAL_SOURCE = "LIVE_MAIN_AFTER_WITNESSED_PREMATCH_TRANSITION";

// One pre-match sighting: when, and who played; no line, odds or score.
struct PrematchSighting {
  double observed_at = 0;  // seconds since the epoch
  std::string home, away, league, datetime;
  bool operator==(const PrematchSighting&) const = default;
};

// Sightings by key, in order of last refresh (oldest first). Safe across threads.
class PrematchSightings {
 public:
  // Stores the sighting under `key`, replacing any earlier one, as the newest.
  void put(const std::string& key, PrematchSighting sighting);
  std::optional<PrematchSighting> find(const std::string& key) const;
  // Drops the oldest entries until at most `limit` remain.
  void trim(std::size_t limit);
  std::size_t size() const;
  std::vector<std::string> keys() const;  // oldest first
  void clear();

 private:
  mutable std::mutex mutex_;
  std::list<std::pair<std::string, PrematchSighting>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, PrematchSighting>>::iterator> index_;
};

// The sightings of this process.
PrematchSightings& _live_initial_total_prematch_seen();

// The game's one key: "GIDM:" + trimmed gidm, else "GID:" + trimmed gid; none without both.
std::vector<std::string> _live_initial_total_keys(const qiv_rule_runner_v3_3::GameRecord& game);

// Whether a stored record (nullptr: none; not a map: never) or a sighting belongs to the
// game by its four identity texts.
bool _live_initial_total_record_matches(const qiv_rule_runner_v3_3::GameRecord& game, const qiv::Json* record);
bool _live_initial_total_record_matches(const qiv_rule_runner_v3_3::GameRecord& game,
                                        const std::optional<PrematchSighting>& sighting);

// A rule needs the fact when one of its conditions (maps only) is on "live_initial_total"
// or "live_total_drop".
bool rule_requires_live_initial_total(const qiv::Json& rule);

// Records a sighting of every pre-match game that lies in the scope of a rule needing the
// fact, at `now` (seconds since the epoch; the default clock's time when none), then
// keeps the newest LIVE_INITIAL_TOTAL_MEMORY_LIMIT. Returns the number of games seen
// (0 at once when no rule needs the fact). `rules` is a list (null: none).
int observe_prematch_for_live_initial_totals(const std::vector<qiv_rule_runner_v3_3::GameRecord>& prematch_games,
                                             const qiv::Json& rules, std::optional<double> now = std::nullopt);

// Stores the opening total of each live game in the scope of a rule needing the fact
// that has no entry yet, was sighted pre-match 0 to 120 s before `now`, shows a
// first-half clock at minute 0 to 2 and has a main total. Saves the state document once
// when anything was stored and returns whether it was; false at once when no rule needs
// the fact (the section is then not created) or when the state or its section is not a
// map. A failed save passes to the caller.
bool capture_live_initial_total_snapshots(qiv::Json& state,
                                          const std::vector<qiv_rule_runner_v3_3::GameRecord>& live_games,
                                          const qiv::Json& rules, std::optional<double> now = std::nullopt);

// Sets live_initial_total on each game whose key holds a record that belongs to it and
// whose value reads as a number; removes it from every other game. A state without the
// section, or whose section is not a map, leaves the games untouched. Returns `live_games`.
std::vector<qiv_rule_runner_v3_3::GameRecord>& attach_live_initial_total_snapshots(
    const qiv::Json& state, std::vector<qiv_rule_runner_v3_3::GameRecord>& live_games);

}  // namespace qiv_rule_runner_v3_5_auto
