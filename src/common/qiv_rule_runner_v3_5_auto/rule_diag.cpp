/*
 * Records diagnostics for one target rule. Matching runs with a condition trace only for that
 * rule, and the trace entries are grouped by field into current-line, drop and under-odds
 * verdicts. RuleDiagRecorder turns each qualifying observation into one JSON line appended to a
 * private log. It keeps a bounded map from (rule id, gid, gidm) to the last written signature and
 * time, plus a list in least-recently-written order, so identical repeats inside the window are
 * suppressed. Loading new content of the target rule clears those entries. A function-local static
 * recorder serves the free functions.
 */
#include "qiv_rule_runner_v3_5_auto/rule_diag.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/private_files.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "util/json_value.hpp"
#include "util/sha256.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

namespace b = qiv_rule_runner_v3_3;
using qiv::Json;
using qiv::json::find_member;
using qiv::json::is_set;
using qiv::json::member;

// These field groups feed both the pass flags and the skip reason; the current line may be traced
// under either name.
const std::initializer_list<std::string_view> kCurrentLineFields = {"current_total", "total_value"};
const std::initializer_list<std::string_view> kDropFields = {"live_total_drop"};
const std::initializer_list<std::string_view> kUnderOddsFields = {"under_odds"};

// The trace entries of the given fields, in trace order.
std::vector<const Json*> trace_entries(const Json& trace, std::initializer_list<std::string_view> fields) {
  // The pointers point into the trace and stay valid only while it is unchanged.
  std::vector<const Json*> out;
  // A trace that is not a list, such as null for an untraced rule, gives no entries.
  if (!trace.is_array()) return out;
  for (const Json& entry : trace) {
    const std::string field = qiv::json::text_of(member(entry, "field"));
    for (std::string_view f : fields)
      if (field == f) {
        out.push_back(&entry);
        break;
      }
  }
  return out;
}

// Only the identities true, false and null are told apart; a missing verdict is null.
enum class Verdict { kPass, kFail, kUndecided };
Verdict verdict_of(const Json& entry) {
  const Json* v = find_member(entry, "verdict");
  if (!v || v->is_null()) return Verdict::kUndecided;
  // Only boolean false fails; any other set value, such as 1 or "x", counts as a pass.
  if (v->is_boolean() && !v->get<bool>()) return Verdict::kFail;
  return Verdict::kPass;
}
bool any_verdict(const std::vector<const Json*>& entries, Verdict wanted) {
  for (const Json* e : entries)
    if (verdict_of(*e) == wanted) return true;
  return false;
}

// The "actual" of the field's last trace entry; null without one.
Json trace_actual(const Json& trace, std::string_view field) {
  const auto entries = trace_entries(trace, {field});
  // When a field is traced more than once, the last entry wins.
  return entries.empty() ? Json(nullptr) : member(*entries.back(), "actual");
}

// Numbers (booleans as 1 and 0) and decimal texts.
std::optional<double> to_real(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return qiv::read_decimal(v.get_ref<const std::string&>());
  return std::nullopt;
}

// The override's value when the map holds the key, else `fallback`.
Json overridden(const Json& overrides, std::string_view key, Json fallback) {
  const Json* v = find_member(overrides, key);
  // A key present with null still overrides, because presence is tested rather than the value.
  return v ? *v : std::move(fallback);
}

double monotonic_seconds(const qiv::Clock& clock) {
  // Only differences of this reading are used, against the time stored per game.
  return std::chrono::duration<double>(clock.monotonic().time_since_epoch()).count();
}

}  // namespace

bool _is_target_rule_diag(const Json& rule) {
  const Json& id = member(rule, "id");
  // rule_id is used whenever id is unset, even if rule_id is unset too.
  const Json& chosen = is_set(id) ? id : member(rule, "rule_id");
  return qiv::text_form(chosen) == RULE_DIAG_TARGET_RULE_ID;
}

RuleDiagMatch _rule_match_with_diag(const GameRecord& game, const Json& rule, const Json* snapshot) {
  // Non-target rules are matched without a trace, so their trace is null.
  if (!_is_target_rule_diag(rule)) return {b::rule_match(game, rule, snapshot), nullptr};
  Json trace = Json::array();
  RuleVerdict verdict = b::rule_match(game, rule, snapshot, &trace);
  return {std::move(verdict), std::move(trace)};
}

bool _rule_diag_preconditions_met(const GameRecord& game) {
  if (!game.is_live() || !game.minute || !game.score_h || !game.score_c) return false;
  // For example, minute 45 at 0:0 qualifies, while minute 70 or a score of 1:0 does not; a missing
  // minute or score disqualifies.
  return *game.minute >= 45 && *game.minute < 70 && *game.score_h == 0 && *game.score_c == 0;
}

Json _rule_diag_safe_value(const Json& value) {
  if (value.is_null()) return "UNKNOWN";
  // JSON has no form for NaN or infinity, so these values are replaced as well.
  if (value.is_number_float() && !std::isfinite(value.get<double>())) return "UNKNOWN";
  return value;
}

Json _rule_diag_condition_pass(const Json& condition_trace, std::initializer_list<std::string_view> fields) {
  const auto entries = trace_entries(condition_trace, fields);
  if (entries.empty()) return "UNKNOWN";
  // A false verdict outranks an undecided one: verdicts true, null and false give false.
  if (any_verdict(entries, Verdict::kFail)) return false;
  if (any_verdict(entries, Verdict::kUndecided)) return "UNKNOWN";
  return true;
}

std::string _rule_diag_skip_reason(const GameRecord& game, std::string_view match_status, const Json& trace) {
  if (match_status == "MATCH") return "MATCH";
  const auto current = trace_entries(trace, kCurrentLineFields);
  // The order of these tests sets precedence: a current-line failure is reported even when the
  // drop or the odds also failed.
  if (any_verdict(current, Verdict::kFail)) return "CURRENT_TOTAL_MISMATCH";
  if (any_verdict(current, Verdict::kUndecided)) return "CURRENT_TOTAL_UNKNOWN";
  const auto drop = trace_entries(trace, kDropFields);
  // An undecided drop is put down to the missing initial total when the game has none, and
  // otherwise to the current total.
  if (any_verdict(drop, Verdict::kUndecided))
    return game.live_initial_total ? "CURRENT_TOTAL_UNKNOWN" : "LIVE_INITIAL_TOTAL_UNKNOWN";
  if (any_verdict(drop, Verdict::kFail)) return "DROP_MISMATCH";
  for (const Json* entry : trace_entries(trace, kUnderOddsFields)) {
    const Verdict v = verdict_of(*entry);
    if (v == Verdict::kUndecided) return "UNDER_ODDS_UNKNOWN";
    if (v == Verdict::kFail) {
      const Json& op = member(*entry, "op");
      // The operator tells which way the odds missed; a failed ">=" means the odds were below the
      // bound.
      if (op == ">=" || op == ">") return "UNDER_ODDS_TOO_LOW";
      if (op == "<=" || op == "<") return "UNDER_ODDS_TOO_HIGH";
      return "UNDER_ODDS_MISMATCH";
    }
  }
  // Reached only when no traced group explains a non-match.
  if (match_status == "UNKNOWN") return "MATCH_DATA_UNKNOWN";
  return "RULE_NO_MATCH";
}

RuleDiagRecorder::RuleDiagRecorder(std::filesystem::path log_path, const qiv::Clock* clock)
    : path_(std::move(log_path)), clock_(clock) {}

const qiv::Clock& RuleDiagRecorder::clock() const { return clock_ ? *clock_ : qiv::default_clock(); }

void RuleDiagRecorder::append(const Json& record) {
  // A record that cannot be dumped throws here, before any folder or file is touched.
  const std::string line = qiv::json::dump(record, -1) + "\n";  // before any file is touched
  qiv_app_paths::ensure_user_data_dirs();
  qiv::platform::make_private_folder(path_.parent_path());
  std::FILE* out = qiv::platform::open_private_log(path_);
  bool ok = out && std::fwrite(line.data(), 1, line.size(), out) == line.size();
  // fclose runs whenever the file opened, and a failed close also makes the append fail.
  if (out) ok = std::fclose(out) == 0 && ok;
  if (!ok) throw std::runtime_error("无法追加写入文件：" + path_.string());
}

void RuleDiagRecorder::remember(const GameKey& key, Json signature, double now) {
  auto found = cache_.find(key);
  if (found != cache_.end()) {
    // An existing key is first removed from both the list and the map, so remembering it again
    // moves it to the newest end.
    order_.erase(found->second.order);
    cache_.erase(found);
  }
  order_.push_back(key);
  cache_.emplace(key, Entry{std::move(signature), now, std::prev(order_.end())});
  // The oldest keys are evicted until the map is within RULE_DIAG_CACHE_MAX, which keeps the map
  // and the list the same size.
  while (cache_.size() > static_cast<size_t>(RULE_DIAG_CACHE_MAX)) {
    cache_.erase(order_.front());
    order_.pop_front();
  }
}

bool RuleDiagRecorder::emit(const Json& rule, const GameRecord& game, std::string_view match_status,
                            std::string_view match_reason, const Json& condition_trace,
                            const RuleDiagOptions& options) {
  // Both gates sit outside the try block and return false without writing anything.
  if (!RULE_DIAG_ENABLED || !_is_target_rule_diag(rule)) return false;
  if (!_rule_diag_preconditions_met(game)) return false;
  try {
    const Json passes = options.pass_overrides;
    const Json values = options.value_overrides;
    const Json initial = overridden(values, "live_initial_total", game.value("live_initial_total"));
    const Json current = overridden(values, "current_total", game.value("total_value"));
    Json drop = overridden(values, "live_total_drop", trace_actual(condition_trace, "live_total_drop"));
    // The drop is derived only when neither an override nor the trace supplied one; an initial
    // total of 2.5 and a current total of 1.5 give 1.0.
    if (drop.is_null() && !initial.is_null() && !current.is_null()) {
      const auto i = to_real(initial), c = to_real(current);
      if (i && c) drop = *i - *c;
    }
    const Json under = overridden(values, "under_odds", game.value("under_odds"));

    Json record = Json::object();
    record["time"] = options.wall_time.empty() ? qiv::local_iso_time_text(clock()) : options.wall_time;
    record["rule_id"] = std::string(RULE_DIAG_TARGET_RULE_ID);
    record["gid"] = game.gid;
    record["gidm"] = game.gidm;
    record["league"] = game.league;
    record["home"] = game.home;
    record["away"] = game.away;
    record["minute"] = _rule_diag_safe_value(game.value("minute"));
    // Both scores are known to be set, because the precondition test required them.
    record["score"] = std::to_string(*game.score_h) + ":" + std::to_string(*game.score_c);
    record["live_initial_total"] = _rule_diag_safe_value(initial);
    record["current_total"] = _rule_diag_safe_value(current);
    record["live_total_drop"] = _rule_diag_safe_value(drop);
    record["under_odds"] = _rule_diag_safe_value(under);
    // Always true here, since reaching this point already required the minute range and a score of
    // 0:0.
    record["minute_pass"] = true;
    record["score_pass"] = true;
    record["current_total_pass"] =
        overridden(passes, "current_total_pass", _rule_diag_condition_pass(condition_trace, kCurrentLineFields));
    record["drop_pass"] = overridden(passes, "drop_pass", _rule_diag_condition_pass(condition_trace, kDropFields));
    record["odds_pass"] = overridden(passes, "odds_pass", _rule_diag_condition_pass(condition_trace, kUnderOddsFields));
    record["final_match"] = options.final_match ? *options.final_match : match_status == "MATCH";
    record["bet_attempted"] = options.bet_attempted;
    record["skip_reason"] = options.skip_reason.empty() ? _rule_diag_skip_reason(game, match_status, condition_trace)
                                                        : options.skip_reason;

    // The signature leaves out the time and the ids, so only a change in the observed values or
    // outcomes counts as new.
    Json signature = Json::array();
    for (const char* key : {"minute", "score", "live_initial_total", "current_total", "live_total_drop", "under_odds",
                            "current_total_pass", "drop_pass", "odds_pass", "final_match", "bet_attempted",
                            "skip_reason"})
      signature.push_back(record[key]);
    const GameKey key{std::string(RULE_DIAG_TARGET_RULE_ID), game.gid, game.gidm};
    const double now = options.now_monotonic ? *options.now_monotonic : monotonic_seconds(clock());

    const auto found = cache_.find(key);
    // Skipped only when the signature is identical and less than RULE_DIAG_REPEAT_SECONDS have
    // passed; after the window, or on any change, the line is written again.
    if (found != cache_.end() && found->second.signature == signature &&
        now - found->second.time < RULE_DIAG_REPEAT_SECONDS)
      return false;
    append(record);
    // The observation is remembered only after a successful append, so a failed write leaves the
    // old entry and the next call tries again.
    remember(key, std::move(signature), now);
    return true;
  } catch (...) {
    return false;
  }
}

bool RuleDiagRecorder::note_rules_loaded(const Json& rules, std::string_view load_source) {
  if (!RULE_DIAG_ENABLED) return false;
  const Json* target = nullptr;
  // Only the first target rule in the list is considered.
  if (rules.is_array())
    for (const Json& rule : rules)
      if (_is_target_rule_diag(rule)) {
        target = &rule;
        break;
      }
  if (!target) {
    // Forgetting the fingerprint means the rule's reappearance writes a load line even if its
    // content is unchanged.
    loaded_signature_.reset();
    return false;
  }
  try {
    // The fingerprint hashes sorted_compact_json of the rule, so new content means a change in
    // that text.
    const std::string fingerprint = qiv::sha256_hex(sorted_compact_json(*target));
    if (loaded_signature_ == fingerprint) return false;
    Json record = Json::object();
    record["time"] = qiv::local_iso_time_text(clock());
    record["rule_id"] = std::string(RULE_DIAG_TARGET_RULE_ID);
    record["rule_loaded"] = true;
    record["load_source"] = std::string(load_source);
    append(record);
    // The fingerprint is stored only after the line is written, so a failed write tries again on
    // the next load.
    loaded_signature_ = fingerprint;
    // Clearing the target's throttle entries lets the first observation under the new rule content
    // be written at once.
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (std::get<0>(it->first) == RULE_DIAG_TARGET_RULE_ID) {
        order_.erase(it->second.order);
        it = cache_.erase(it);
      } else {
        ++it;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

RuleDiagRecorder& _rule_diag_recorder() {
  // Created on the first call and shared by the free functions below from then on.
  static RuleDiagRecorder recorder(RULE_DIAG_PATH());
  return recorder;
}

bool _emit_rule_diag(const Json& rule, const GameRecord& game, std::string_view match_status,
                     std::string_view match_reason, const Json& condition_trace, const RuleDiagOptions& options) {
  return _rule_diag_recorder().emit(rule, game, match_status, match_reason, condition_trace, options);
}

bool note_rule_diag_rules_loaded(const Json& rules, std::string_view load_source) {
  return _rule_diag_recorder().note_rules_loaded(rules, load_source);
}

}  // namespace qiv_rule_runner_v3_5_auto
