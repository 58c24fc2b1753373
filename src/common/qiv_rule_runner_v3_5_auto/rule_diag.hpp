#pragma once
// The rule diagnostics log RULE_DIAG.log: for the one rule RULE_DIAG_TARGET_RULE_ID, one
// compact JSON line per observation of a live game standing 0:0 from minute 45 up to
// (not including) minute 70 — the four over/under values followed, whether each group
// of conditions passed, the final match, whether a bet was attempted and why the rule
// was skipped — and one line whenever a new content of that rule is loaded.
//
// The recorder only observes: it never changes a decision, prints nothing, and every
// failure after the target and precondition tests (a value that cannot be written, a
// log folder that cannot be made, a file that cannot be opened) is swallowed. An
// unchanged observation of one game is written at most every RULE_DIAG_REPEAT_SECONDS
// on the monotonic clock. Runs on its caller's thread without locks (the runner's loop).
#include <chrono>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_3/rule_match.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv_rule_runner_v3_3::GameRecord;
using qiv_rule_runner_v3_3::RuleVerdict;

// Whether the rule is the observed one: its `id`, or `rule_id` when `id` is unset, as
// text (a number as its decimal text).
bool _is_target_rule_diag(const qiv::Json& rule);

struct RuleDiagMatch {
  RuleVerdict verdict;
  qiv::Json trace;  // the condition trace (a list) for the target rule, else null
};

// The installed rule match (through the base module's slot), with a condition trace
// for the target rule only. Verdict and reason are exactly the match's; its failures
// pass through.
RuleDiagMatch _rule_match_with_diag(const GameRecord& game, const qiv::Json& rule,
                                    const qiv::Json* snapshot = nullptr);

// Live, 45 <= minute < 70, both scores 0.
bool _rule_diag_preconditions_met(const GameRecord& game);
// null and non-finite reals become "UNKNOWN".
qiv::Json _rule_diag_safe_value(const qiv::Json& value);
// Of the trace entries whose "field" is one of `fields`: none -> "UNKNOWN"; any false
// verdict -> false; else any null or missing verdict -> "UNKNOWN"; else true.
qiv::Json _rule_diag_condition_pass(const qiv::Json& condition_trace, std::initializer_list<std::string_view> fields);
// MATCH, CURRENT_TOTAL_*, LIVE_INITIAL_TOTAL_UNKNOWN, DROP_MISMATCH, UNDER_ODDS_*,
// MATCH_DATA_UNKNOWN or RULE_NO_MATCH, the first that applies.
std::string _rule_diag_skip_reason(const GameRecord& game, std::string_view match_status,
                                   const qiv::Json& condition_trace);

// The named arguments of an observation.
struct RuleDiagOptions {
  std::optional<bool> final_match;  // none: match_status == "MATCH"
  bool bet_attempted = false;
  std::string skip_reason;  // replaces the computed one when not empty
  // "current_total_pass", "drop_pass", "odds_pass": a present key replaces the value.
  qiv::Json pass_overrides = nullptr;
  // "live_initial_total", "current_total", "live_total_drop", "under_odds": a present
  // key (even null) replaces the value from the game or the trace.
  qiv::Json value_overrides = nullptr;
  std::optional<double> now_monotonic;  // seconds; none: the clock's monotonic reading
  std::string wall_time;                // the "time" text; empty: the current local time
};

class RuleDiagRecorder {
 public:
  // `clock`: nullptr uses qiv::default_clock() at each call.
  explicit RuleDiagRecorder(std::filesystem::path log_path, const qiv::Clock* clock = nullptr);

  // "Write one throttled observation without changing the match decision." True when
  // a line was written.
  bool emit(const qiv::Json& rule, const GameRecord& game, std::string_view match_status,
            std::string_view match_reason, const qiv::Json& condition_trace = nullptr,
            const RuleDiagOptions& options = {});

  // "Record one startup/hot-reload event per distinct target rule load." `rules`: the
  // valid rules (null counts as empty); `load_source`: "startup" or "hot_reload".
  // True when a load line was written.
  bool note_rules_loaded(const qiv::Json& rules, std::string_view load_source);

  const std::filesystem::path& log_path() const { return path_; }
  size_t remembered_games() const { return cache_.size(); }

 private:
  using GameKey = std::tuple<std::string, std::string, std::string>;  // rule_id, gid, gidm
  struct Entry {
    qiv::Json signature;
    double time = 0;
    std::list<GameKey>::iterator order;
  };

  const qiv::Clock& clock() const;
  void append(const qiv::Json& record);
  void remember(const GameKey& key, qiv::Json signature, double now);

  std::filesystem::path path_;
  const qiv::Clock* clock_;
  std::map<GameKey, Entry> cache_;
  std::list<GameKey> order_;  // least recently written first
  std::optional<std::string> loaded_signature_;
};

// The engine's recorder on RULE_DIAG_PATH() (needs load()).
RuleDiagRecorder& _rule_diag_recorder();
bool _emit_rule_diag(const qiv::Json& rule, const GameRecord& game, std::string_view match_status,
                     std::string_view match_reason, const qiv::Json& condition_trace = nullptr,
                     const RuleDiagOptions& options = {});
bool note_rule_diag_rules_loaded(const qiv::Json& rules, std::string_view load_source);

}  // namespace qiv_rule_runner_v3_5_auto
