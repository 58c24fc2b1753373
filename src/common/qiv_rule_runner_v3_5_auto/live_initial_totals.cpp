/*
 * Captures the total line a match shows early in its first half as its opening live total, only
 * for games a relevant rule covers and that were seen pre-match recently. A process-wide
 * PrematchSightings memory, filled from pre-match lists by
 * observe_prematch_for_live_initial_totals, is the evidence capture_live_initial_total_snapshots
 * needs before writing a fact; attach_live_initial_total_snapshots then copies stored values onto
 * live games. A game must therefore be observed before it can be captured, and each key is written
 * at most once.
 */
#include "qiv_rule_runner_v3_5_auto/live_initial_totals.hpp"

#include "qiv_rule_runner_v3_3/condition_values.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/fact_identity.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace b = qiv_rule_runner_v3_3;
using qiv::Json;

namespace {

constexpr const char* kSection = "live_initial_totals";

// The rules of `rules` that need the fact, in list order.
std::vector<const Json*> relevant_rules(const Json& rules) {
  std::vector<const Json*> out;
  if (!rules.is_array()) return out;
  for (const Json& rule : rules)
    if (rule_requires_live_initial_total(rule)) out.push_back(&rule);
  return out;
}

bool in_some_scope(const b::GameRecord& game, const std::vector<const Json*>& rules) {
  for (const Json* rule : rules)
    if (b::scope_matches(game, *rule)) return true;
  return false;
}

std::optional<std::string> key_of(const b::GameRecord& game) {
  auto keys = _live_initial_total_keys(game);
  if (keys.empty()) return std::nullopt;
  return keys.front();
}

double now_or_clock(std::optional<double> now) { return now ? *now : qiv::default_clock().unix_seconds(); }

}  // namespace

// A repeated key is removed and appended at the back, so order_ runs from least to most recently
// seen and trim drops the oldest; index_ maps each key to its list node.
void PrematchSightings::put(const std::string& key, PrematchSighting sighting) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = index_.find(key); it != index_.end()) {
    order_.erase(it->second);
    index_.erase(it);
  }
  order_.emplace_back(key, std::move(sighting));
  index_[key] = std::prev(order_.end());
}

std::optional<PrematchSighting> PrematchSightings::find(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  // Returns a copy taken under the lock, so the caller holds nothing that points into the list.
  return it->second->second;
}

void PrematchSightings::trim(std::size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (order_.size() > limit) {
    index_.erase(order_.front().first);
    order_.pop_front();
  }
}

std::size_t PrematchSightings::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_.size();
}

std::vector<std::string> PrematchSightings::keys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, sighting] : order_) out.push_back(key);
  return out;
}

void PrematchSightings::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  order_.clear();
  index_.clear();
}

PrematchSightings& _live_initial_total_prematch_seen() {
  // Function-local static: one memory for the whole process, built on first use and shared by
  // observe and capture.
  static PrematchSightings seen;
  return seen;
}

std::vector<std::string> _live_initial_total_keys(const b::GameRecord& game) {
  std::string key = gidm_fact_key(game.gidm);
  // One key only, GIDM when present, else GID; a game first seen without a gidm and later with one
  // is looked up under a different key.
  if (key.empty()) key = gid_fact_key(game.gid);
  if (key.empty()) return {};
  return {key};
}

bool _live_initial_total_record_matches(const b::GameRecord& game, const Json* record) {
  if (!record || !record->is_object()) return false;
  return fact_identity_agrees(fact_identity(*record), fact_identity(game));
}

bool _live_initial_total_record_matches(const b::GameRecord& game, const std::optional<PrematchSighting>& sighting) {
  if (!sighting) return false;
  return fact_identity_agrees(fact_identity(sighting->home, sighting->away, sighting->league, sighting->datetime),
                              fact_identity(game));
}

bool rule_requires_live_initial_total(const Json& rule) {
  const Json& conditions = qiv::json::member(rule, "conditions");
  if (!conditions.is_array()) return false;
  for (const Json& c : conditions) {
    const Json& field = qiv::json::member(c, "field");
    // Exact JSON comparison with the string; a missing field is null and matches neither name.
    if (field == "live_initial_total" || field == "live_total_drop") return true;
  }
  return false;
}

int observe_prematch_for_live_initial_totals(const std::vector<b::GameRecord>& prematch_games, const Json& rules,
                                             std::optional<double> now) {
  const auto relevant = relevant_rules(rules);
  // No relevant rule: nothing is recorded and the memory is not trimmed.
  if (relevant.empty()) return 0;
  const double at = now_or_clock(now);
  PrematchSightings& seen = _live_initial_total_prematch_seen();
  int count = 0;
  for (const b::GameRecord& game : prematch_games) {
    if (!in_some_scope(game, relevant)) continue;
    const auto key = key_of(game);
    if (!key) continue;
    seen.put(*key, PrematchSighting{at, game.home, game.away, game.league, game.datetime});
    ++count;
  }
  // Trimmed after each round, so the memory keeps at most LIVE_INITIAL_TOTAL_MEMORY_LIMIT of the
  // most recently seen games.
  seen.trim(LIVE_INITIAL_TOTAL_MEMORY_LIMIT);
  return count;
}

bool capture_live_initial_total_snapshots(Json& state, const std::vector<b::GameRecord>& live_games,
                                          const Json& rules, std::optional<double> now) {
  if (!state.is_object()) return false;
  const auto relevant = relevant_rules(rules);
  if (relevant.empty()) return false;
  if (!state.contains(kSection)) state[kSection] = Json::object();
  Json& section = state[kSection];
  if (!section.is_object()) return false;
  const double at = now_or_clock(now);
  const PrematchSightings& seen = _live_initial_total_prematch_seen();
  bool changed = false;
  for (const b::GameRecord& game : live_games) {
    if (!in_some_scope(game, relevant)) continue;
    const auto key = key_of(game);
    // An already stored key is skipped before any other check, so the first captured value stays
    // even if the line moves later.
    if (!key || section.contains(*key)) continue;
    const auto sighting = seen.find(*key);
    if (!_live_initial_total_record_matches(game, sighting)) continue;
    const double age = at - sighting->observed_at;
    // The sighting must not lie in the future nor be older than the evidence limit; seen at 1000
    // and captured at 1300 gives age 300, which passes only if the limit is at least 300.
    if (age < 0 || age > LIVE_INITIAL_TOTAL_PREGAME_EVIDENCE_MAX_AGE_SECONDS) continue;
    if (!game.minute) continue;
    // Only the first half (parse_match_half gives 1) with a minute in 0 to
    // LIVE_INITIAL_TOTAL_CAPTURE_MAX_MINUTE; a game without a minute or total line is skipped and
    // may be captured on a later call.
    if (b::parse_match_half(game.clock) != 1) continue;
    if (*game.minute < 0 || *game.minute > LIVE_INITIAL_TOTAL_CAPTURE_MAX_MINUTE) continue;
    if (!game.total_value) continue;
    Json record = Json::object();
    record["value"] = *game.total_value;
    record["gid"] = game.gid;
    record["gidm"] = game.gidm;
    record["home"] = game.home;
    record["away"] = game.away;
    record["league"] = game.league;
    record["datetime"] = game.datetime;
    record["clock"] = game.clock;
    record["captured_at"] = qiv::local_time_text();
    record["source"] = LIVE_INITIAL_TOTAL_SOURCE;
    section[*key] = std::move(record);
    changed = true;
  }
  if (changed) b::save_state(state);
  return changed;
}

std::vector<b::GameRecord>& attach_live_initial_total_snapshots(const Json& state,
                                                                std::vector<b::GameRecord>& live_games) {
  const Json* section = qiv::json::find_member(state, kSection);
  if (!section || !section->is_object()) return live_games;
  for (b::GameRecord& game : live_games) {
    // When the section exists, each game is cleared first, so one without a key or a matching
    // entry ends with no opening total rather than a stale one, unlike the half-time attach.
    game.live_initial_total.reset();
    const auto key = key_of(game);
    if (!key) continue;
    const Json* entry = qiv::json::find_member(*section, *key);
    if (!_live_initial_total_record_matches(game, entry)) continue;
    const Json* value = qiv::json::find_member(*entry, "value");
    if (value) game.live_initial_total = b::stored_real_number(*value);
  }
  return live_games;
}

}  // namespace qiv_rule_runner_v3_5_auto
