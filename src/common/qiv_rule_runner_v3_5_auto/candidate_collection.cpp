/*
 * Builds one cycle's candidates by running each rule over the games of its phase, then narrows
 * them by the active group locks. collect_rule_execution_candidates indexes the state's event keys
 * once, so only rule and game pairs with a ledger entry go through the window-exit, block and
 * resume guards. The rule test then gives a verdict. A match or a resume becomes a candidate,
 * which auto_allowed sorts into automatic or monitor-only. SharedGames and one lazily made rule
 * copy keep one copy per game and per rule, shared by all its candidates. The lock filter only
 * reads the state and may print diagnostics.
 */
#include "qiv_rule_runner_v3_5_auto/candidate_collection.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_diag.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_matching.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_window_exit.hpp"
#include "qiv_rule_runner_v3_5_auto/unstarted_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/verified_markets.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

// One shared copy per game of a list, made when the game's first candidate is.
class SharedGames {
 public:
  // Holds a reference to the caller's list, so it must not outlive that list; shared_ starts with
  // one empty pointer per game.
  explicit SharedGames(const std::vector<b::GameRecord>& games) : games_(games), shared_(games.size()) {}
  // Copies game i on first use and returns the same pointer afterwards, so every candidate of one
  // game shares one copy; i must be below the list's size, as nothing checks it.
  const std::shared_ptr<const b::GameRecord>& at(std::size_t i) {
    if (!shared_[i]) shared_[i] = std::make_shared<const b::GameRecord>(games_[i]);
    return shared_[i];
  }

 private:
  const std::vector<b::GameRecord>& games_;
  std::vector<std::shared_ptr<const b::GameRecord>> shared_;
};

// Which event keys the ledger holds, so that the pairs of a rule and game without any
// entry (nearly all of them) skip the ledger guards, which cannot act on them: no entry
// has no window to finish, blocks nothing and resumes nothing. The guards run in full
// for every pair that has an entry. Collection adds no key (the window exit only
// changes entries that exist), so the index stays true for the whole collection.
class LedgerIndex {
 public:
  // Splits every event key at each colon, so one key is filed under several prefixes:
  // "r1:g7:live:ou" adds "g7:live:ou" under "r1", "live:ou" under "r1:g7" and "ou" under
  // "r1:g7:live". A rule id that holds a colon is still found this way. Events that are absent or
  // not a map leave the index empty.
  explicit LedgerIndex(const Json& state) {
    const Json& events = qiv::json::member(state, "events");
    if (!events.is_object()) return;
    for (const auto& [key, value] : events.items())
      for (std::size_t colon = key.find(':'); colon != std::string::npos; colon = key.find(':', colon + 1))
        tails_[key.substr(0, colon)].push_back(key.substr(colon + 1));
  }
  // The games of one rule that have an entry under either key form: rule id + ":" +
  // gid (the legacy form) or rule id + ":" + gid + `key_tail` (":" phase ":" market).
  std::unordered_set<std::string> rule_games(const std::string& rule_id, std::string_view key_tail) const {
    std::unordered_set<std::string> games;
    const auto found = tails_.find(rule_id);
    if (found == tails_.end()) return games;
    // Each tail under the rule id counts as a gid as it stands (the legacy form), and a tail
    // ending in key_tail also gives the gid before it: with key_tail ":live:ou", the tail
    // "g7:live:ou" adds both "g7:live:ou" and "g7". The set is only probed with a game's gid.
    for (const std::string& tail : found->second) {
      games.insert(tail);
      if (tail.size() >= key_tail.size() && std::string_view(tail).substr(tail.size() - key_tail.size()) == key_tail)
        games.insert(tail.substr(0, tail.size() - key_tail.size()));
    }
    return games;
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> tails_;  // key part before a colon -> the rest
};

// A success status becomes "ALREADY_BET", an empty one "EVENT_BLOCKED", and any other blocking
// status is passed on unchanged as the skip reason.
std::string skip_reason_for(const std::string& status) {
  if (is_success_status(status)) return "ALREADY_BET";
  return status.empty() ? "EVENT_BLOCKED" : status;
}

}  // namespace

bool rule_once_per_match(const Json& rule) {
  const Json* value = qiv::json::find_member(rule, "once_per_match");
  return !value || qiv::json::is_set(*value);
}

Json RuleExecutionCandidate::fields() const {
  return Json{{"rule_index", rule_index},           {"state_key", state_key},
              {"match_status", match_status},       {"match_reason", match_reason},
              {"condition_trace", condition_trace}, {"resume_execution", resume_execution},
              {"auto_reason", auto_reason}};
}

// The rule and game pointers are shared, not copied, so arbitration works on the very objects
// collected here; every other value travels inside fields().
CrossRuleCandidate RuleExecutionCandidate::for_arbitration() const {
  CrossRuleCandidate c;
  c.rule = rule;
  c.game = game;
  c.fields = fields();
  return c;
}

std::string candidate_state_key(const CrossRuleCandidate& candidate) {
  return qiv::json::member_text(candidate.fields, "state_key");
}

CollectedCandidates collect_rule_execution_candidates(Json& state, const Json& rules,
                                                      const std::vector<b::GameRecord>& live_games,
                                                      const std::vector<b::GameRecord>& prematch_games,
                                                      const Json& verified) {
  CollectedCandidates out;
  // Anything but a list yields no candidates before the state is even read.
  if (!rules.is_array()) return out;
  const LedgerIndex ledger(state);
  // The rule test in the slot now; when it is the engine's own, each rule's match scope
  // is read once for all the games of its phase instead of once per game.
  const auto rule_match = b::rule_match_slot().binding();
  // The slot's binding is read once, so every rule in this collection uses the same rule test.
  const bool engine_rule_match = _is_engine_rule_match(rule_match);
  SharedGames shared_live(live_games), shared_prematch(prematch_games);
  // Starts at -1 and is bumped before any skip, so rule_index is the position in the full list,
  // with skipped rules counted.
  int rule_index = -1;
  for (const Json& rule : rules) {
    ++rule_index;
    const Json& phase = qiv::json::member(rule, "phase");
    const std::vector<b::GameRecord>* games = nullptr;
    SharedGames* shared = nullptr;
    if (phase == "live") games = &live_games, shared = &shared_live;
    if (phase == "prematch") games = &prematch_games, shared = &shared_prematch;
    // A phase other than "live" or "prematch", or an empty game list for its phase, skips the
    // rule.
    if (!games || games->empty()) continue;

    const std::string rule_id = qiv::json::text_of(qiv::json::member(rule, "id"));
    // The tail of the current key form, e.g. ":live:ou" for phase "live" and market "ou", which
    // lets the index find games under either key form.
    const std::string key_tail = ":" + qiv::json::text_of(phase) + ":" + qiv::json::text_of(qiv::json::member(rule, "market"));
    const std::unordered_set<std::string> games_with_entries = ledger.rule_games(rule_id, key_tail);
    const bool unstarted_flag = _unstarted_scope_flagged(rule);
    const bool diag_target = _is_target_rule_diag(rule);
    const bool once = rule_once_per_match(rule);
    std::shared_ptr<const Json> rule_ptr;
    std::optional<RuleScopeView> scope_view;
    // The scope view is built only for the engine's own rule test, and never for the diagnostics
    // rule, which takes the traced path below.
    if (engine_rule_match && !diag_target) scope_view.emplace(rule);

    for (std::size_t game_index = 0; game_index < games->size(); ++game_index) {
      const b::GameRecord& game = (*games)[game_index];
      if (unstarted_flag && !unstarted_scope_matches(state, game, rule)) continue;

      // The empty check spares the hash lookup for the many rules without any entry. A pair
      // without an entry skips every ledger guard and can never be a resume.
      const bool has_entry = !games_with_entries.empty() && games_with_entries.count(game.gid) > 0;
      std::string state_key;
      bool resume = false;
      if (has_entry) {
        state_key = event_state_key(state, rule, Json(game.gid));
        // A window exit may finish the entry, which changes the state, and then the pair is
        // dropped for this cycle.
        if (terminate_rule_window_exited_event(state, state_key, game, rule)) continue;
        // An existing event blocks only rules that are once per match; for the diagnostics rule
        // the skip is logged as a final NO_MATCH with its reason.
        if (once && event_blocks_execution(state, state_key)) {
          const std::string reason = skip_reason_for(_event_status(state, state_key));
          RuleDiagOptions options;
          options.final_match = false;
          options.skip_reason = reason;
          if (diag_target) _emit_rule_diag(rule, game, "NO_MATCH", reason, nullptr, options);
          continue;
        }
        resume = event_needs_execution(state, state_key);
      }

      b::RuleVerdict verdict;
      Json trace;
      if (diag_target) {
        RuleDiagMatch m = _rule_match_with_diag(game, rule);
        verdict = std::move(m.verdict);
        trace = std::move(m.trace);
        _emit_rule_diag(rule, game, verdict.verdict, verdict.reason, trace);
      } else if (scope_view) {
        verdict = rule_match_v35(game, rule, *scope_view, nullptr, nullptr);
      } else {
        verdict = (*rule_match)(game, rule, nullptr, nullptr);
      }
      // A resume is kept even with NO_MATCH or UNKNOWN, so that an order in progress can go on; a
      // pair with neither leaves no record.
      if (verdict.verdict != "MATCH" && !resume) continue;

      // auto_allowed against the verified markets picks the list: ok goes to candidates, anything
      // else to monitor_only, and its reason is kept either way.
      const AutoVerdict allowed = auto_allowed(rule, verified);
      // Copied on the rule's first candidate only and then shared by all its candidates.
      if (!rule_ptr) rule_ptr = std::make_shared<const Json>(rule);
      RuleExecutionCandidate c;
      c.rule = rule_ptr;
      c.game = shared->at(game_index);
      c.rule_index = rule_index;
      // A pair with an entry keeps the ledger's own key, so a resume writes back to that entry; a
      // pair without one gets a fresh key from split_event_key.
      c.state_key = has_entry ? std::move(state_key) : split_event_key(rule, Json(game.gid));
      c.match_status = std::move(verdict.verdict);
      c.match_reason = std::move(verdict.reason);
      c.condition_trace = std::move(trace);
      c.resume_execution = resume;
      c.auto_reason = allowed.reason;
      (allowed.ok ? out.candidates : out.monitor_only).push_back(std::move(c));
    }
  }
  return out;
}

std::vector<RuleExecutionCandidate> _filter_candidates_for_active_cross_rule_locks(
    const Json& state, const std::vector<RuleExecutionCandidate>& candidates) {
  std::vector<RuleExecutionCandidate> kept;
  const Json* locks = _cross_rule_lock_map(state);
  // A state or lock map that cannot be read as a map gives nullptr, and then no candidate is kept;
  // a missing map counts as empty and keeps all of them.
  if (!locks) return kept;
  for (const RuleExecutionCandidate& c : candidates) {
    const std::string group_key = cross_rule_group_key(*c.game, *c.rule);
    const Json* lock = qiv::json::find_member(*locks, group_key);
    if (!lock) {
      kept.push_back(c);
      continue;
    }
    // A malformed lock drops the candidate.
    if (!_valid_cross_rule_lock_record(group_key, *lock)) continue;
    const std::optional<std::string> status = _cross_rule_lock_effective_status(state, group_key, *lock);
    // While the owner's order is pending or ambiguous, only the owner's own rule with the same
    // event key passes; every other rule in the group is held back.
    if (status && status_in(_CROSS_RULE_LOCK_PROTECTED_EVENT_STATUSES, *status)) {
      if (qiv::json::member_text(*lock, "owner_rule_id") == qiv::json::member_text(*c.rule, "id") &&
          qiv::json::member_text(*lock, "rule_event_key") == c.state_key)
        kept.push_back(c);
      continue;
    }
    // An owner that finished or lost leaves the group open to any rule.
    if (status && status_in(_CROSS_RULE_LOCK_SAFE_RELEASE_EVENT_STATUSES, *status)) {
      kept.push_back(c);
      continue;
    }
    // No status, or one in neither set: the candidate is dropped and one line is printed.
    _cross_rule_lock_diagnostic(group_key, "owner_status_unknown");
  }
  return kept;
}

}  // namespace qiv_rule_runner_v3_5_auto
