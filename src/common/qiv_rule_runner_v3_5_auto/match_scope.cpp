/*
 * Decides whether a rule's match_scope admits a game, and prints a "[SCOPE]" line per rule and
 * game only when what it reports changes. RuleScopeView reads the rule once. A missing, malformed
 * or "all" scope becomes a fixed verdict; any other scope is kept as its mode and item keys, so
 * verdict() per game is only a field lookup and a search. log() builds a key from the rule id and
 * the game id, and a signature from the mode, items, result and reason. It prints only when the
 * shared PairMemory reports a change for that key. match_rule_scope and _log_match_scope_result
 * build a new view on each call, and reset_scope_log_dedup empties the memory under the same
 * mutex.
 */
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "util/json_value.hpp"

#include <algorithm>
#include <iostream>
#include <cstdint>
#include <mutex>

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_5_auto/pair_memory.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;
using qiv_rule_runner_v3_3::norm;

// Non-string values are turned into text before stripping, so a numeric id such as 42 is compared
// as "42".
std::string trimmed(const Json& value) { return qiv::text::strip(text_or_empty(value)); }

// The mode is matched without regard to case or surrounding spaces: " League " becomes "league".
std::string mode_of(const Json& scope) { return qiv::text::lower(trimmed(member(scope, "mode"))); }

// Only the numbers 1 and 1.0 pass; the text "1" or true give unsupported_version.
bool version_is_one(const Json& v) {
  if (v.is_number_integer()) return v.get<long long>() == 1;
  if (v.is_number_float()) return v.get<double>() == 1.0;
  return false;  // absent, null, booleans and texts
}

// In practice the fallback serves "match", since "all" returns before any item is checked.
std::string_view required_key(std::string_view mode) {
  if (mode == "league") return "league_id";
  if (mode == "team") return "display_name";
  return "match_id";
}

// The checks run in order and the first failure is returned. In team mode the key check already
// covers display_name, so the last check only adds something for league and match items. Example:
// item 2 in league mode with league_id "  " gives "item_2_missing_league_id".
std::optional<std::string> item_error(const Json& item, size_t i, std::string_view mode) {
  const std::string prefix = "item_" + std::to_string(i);
  if (!item.is_object()) return prefix + "_not_object";
  const Json& verification = member(item, "verification");
  // Only these two exact strings count as unavailable; any other value, or no value, passes.
  if (verification == "missing" || verification == "pending") return prefix + "_unavailable";
  const std::string_view key = required_key(mode);
  if (trimmed(member(item, key)).empty()) return prefix + "_missing_" + std::string(key);
  if (trimmed(member(item, "display_name")).empty()) return prefix + "_missing_display_name";
  return std::nullopt;
}

// The "[SCOPE]" line memory: (rule id, game id) -> what was last printed for the pair.
// Both sides are kept as 64-bit digests, so a whole pass of a large account (hundreds of
// rules on a full game list) fits in a few megabytes.
struct ScopeLogMemory {
  // remember() and reset_scope_log_dedup() both lock this mutex before touching pairs.
  std::mutex mutex;
  PairMemory pairs{SCOPE_DIAG_CACHE_MAX};
};
// This is a function-local static, built on first use and shared by every view in the process.
ScopeLogMemory& memory() {
  static ScopeLogMemory m;
  return m;
}

// A rule with neither id nor name set shows as "unknown" in the line; longer ids are cut to 80
// characters.
std::string first_set_text(const Json& object, std::initializer_list<std::string_view> keys,
                           std::string_view fallback) {
  for (std::string_view key : keys) {
    const Json& value = member(object, key);
    if (is_set(value)) return qiv::text::slice(text_or_empty(value), 0, 80);
  }
  return std::string(fallback);
}

// Digests of texts and of sequences of digests (order matters: ("ab","c") and
// ("a","bc") give different sequences of text digests).
std::uint64_t digest(std::string_view text) { return std::hash<std::string_view>{}(text); }
// The seed is shifted and added into the mix, so swapping the order of two digests changes the
// result.
std::uint64_t digest(std::uint64_t seed, std::uint64_t next) {
  seed ^= next + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

// Records what the pair reports now; true when that differs from what the memory held
// for the pair (or the pair was not held), that is when the line is to be printed.
bool remember(std::uint64_t key, std::uint64_t signature) {
  // Holding the lock across remember makes the compare and the record one step, so two threads
  // reporting the same change for a pair print it once.
  ScopeLogMemory& m = memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  return m.pairs.remember(key, signature);
}

// Keeps the caller's reason and maps found to MATCH and not found to NO_MATCH.
RuleVerdict scope_verdict(bool matched, std::string reason) {
  return {std::string(matched ? MATCH_SCOPE_MATCH : MATCH_SCOPE_NO_MATCH), std::move(reason)};
}

// The game's id as the line memory knows it: its first 80 characters (a text of at
// most 80 bytes is whole), "-" when it has none.
std::uint64_t game_id_digest(const GameRecord& game) {
  // GIDM is preferred when it is not empty, as in verdict()'s match mode.
  const std::string& id = !game.gidm.empty() ? game.gidm : game.gid;
  // Games without any id share the "-" key for a rule, so they also share one memory entry.
  if (id.empty()) return digest(std::string_view("-"));
  if (id.size() <= 80) return digest(std::string_view(id));
  return digest(qiv::text::slice(id, 0, 80));
}

}  // namespace

// Strings come back as they are, while other set values such as numbers, booleans and objects go
// through qiv::text_form.
std::string text_or_empty(const Json& value) {
  if (!is_set(value)) return {};
  return value.is_string() ? value.get<std::string>() : qiv::text_form(value);
}

// Sort::apply rebuilds the value depth-first: arrays keep their order but each element is rebuilt,
// objects get their keys in std::sort order, and scalars pass through. Dumping with -1 gives the
// compact form. Example: {"b":1,"a":[{"d":2,"c":3}]} becomes {"a":[{"c":3,"d":2}],"b":1}.
std::string sorted_compact_json(const Json& value) {
  struct Sort {
    static Json apply(const Json& v) {
      if (v.is_array()) {
        Json out = Json::array();
        for (const Json& e : v) out.push_back(apply(e));
        return out;
      }
      if (!v.is_object()) return v;
      std::vector<std::string> keys;
      for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
      std::sort(keys.begin(), keys.end());
      Json out = Json::object();
      for (const std::string& k : keys) out[k] = apply(v.at(k));
      return out;
    }
  };
  return qiv::json::dump(Sort::apply(value), -1);
}

// A rule that is not an object, or has no match_scope key, gets no scope and no error, which the
// view treats as a legacy rule. Once the scope is an object, every result carries its pointer.
ScopeStructure _validate_match_scope_structure(const Json& rule) {
  if (!rule.is_object() || !rule.contains("match_scope")) return {};
  const Json& scope = rule.at("match_scope");
  if (!scope.is_object()) return {nullptr, "scope_not_object"};
  if (!version_is_one(member(scope, "version"))) return {&scope, "unsupported_version"};
  const std::string mode = mode_of(scope);
  if (std::find(std::begin(_MATCH_SCOPE_MODES), std::end(_MATCH_SCOPE_MODES), mode) ==
      std::end(_MATCH_SCOPE_MODES))
    return {&scope, "invalid_mode"};
  const Json& items = member(scope, "items");
  if (!items.is_array()) return {&scope, "items_not_list"};
  // In "all" mode the items list must be empty. Every other mode needs at least one item.
  if (mode == "all") return {&scope, items.empty() ? std::nullopt : std::optional<std::string>("all_mode_has_items")};
  if (items.empty()) return {&scope, "items_empty"};
  // Only the first failing item is reported; later items are not examined.
  for (size_t i = 0; i < items.size(); ++i)
    if (auto error = item_error(items[i], i, mode)) return {&scope, error};
  return {&scope, std::nullopt};
}

// The line head and digests are built from the raw scope before validation, so a malformed scope
// still gets a line showing its raw mode, or "invalid" when the mode is unset. After that, a
// validation failure or "all" fixes the verdict. Otherwise the item keys are stored in the form
// verdict() compares.
RuleScopeView::RuleScopeView(const Json& rule, bool for_lines) {
  present_ = rule.is_object() && rule.contains("match_scope");
  if (!present_) {
    fixed_ = RuleVerdict{std::string(MATCH_SCOPE_MATCH), "legacy_rule_without_match_scope"};
    return;
  }
  if (for_lines) {
    const Json& scope = rule.at("match_scope");
    const std::string rule_id = first_set_text(rule, {"id", "name"}, "unknown");
    const Json& mode_j = member(scope, "mode");
    const std::string mode = is_set(mode_j) ? text_or_empty(mode_j) : "invalid";
    const Json& items = member(scope, "items");
    line_head_ = "[SCOPE] rule=" + rule_id + " mode=" + mode + " result=";
    rule_digest_ = digest(rule_id);
    // The seed covers the mode and the items, or an empty array when items are unset. Editing
    // either makes every pair of the rule print again, even when result and reason stay the same.
    signature_seed_ = digest(digest(mode), std::hash<Json>{}(is_set(items) ? items : Json::array()));
  }
  const ScopeStructure structure = _validate_match_scope_structure(rule);
  if (structure.error) {
    fixed_ = RuleVerdict{std::string(MATCH_SCOPE_UNKNOWN), "MATCH_SCOPE_INVALID:" + *structure.error};
    return;
  }
  // The mode is recomputed lower-cased and trimmed for comparisons, while the line keeps the raw
  // text.
  mode_ = mode_of(*structure.scope);
  if (mode_ == "all") {
    fixed_ = RuleVerdict{std::string(MATCH_SCOPE_MATCH), "all"};
    return;
  }
  // Team names pass through norm, the same function verdict() applies to home and away. League and
  // match ids are only trimmed, so they must match exactly apart from surrounding spaces.
  for (const Json& item : member(*structure.scope, "items")) {
    if (mode_ == "team")
      item_keys_.push_back(norm(text_or_empty(member(item, "display_name"))));
    else
      item_keys_.push_back(trimmed(member(item, mode_ == "league" ? "league_id" : "match_id")));
  }
}

bool RuleScopeView::has_item(std::string_view key) const {
  return std::find(item_keys_.begin(), item_keys_.end(), key) != item_keys_.end();
}

// A fixed verdict is returned first; otherwise the mode picks the game field. An empty field after
// stripping gives UNKNOWN rather than NO_MATCH. Example: items with league_id "100" and game lid "
// 100 " give ("MATCH", "LID=100").
RuleVerdict RuleScopeView::verdict(const GameRecord& game) const {
  if (fixed_) return *fixed_;
  if (mode_ == "league") {
    const std::string lid = qiv::text::strip(game.lid);
    if (lid.empty()) return {std::string(MATCH_SCOPE_UNKNOWN), "missing_LID"};
    return scope_verdict(has_item(lid), "LID=" + lid);
  }
  if (mode_ == "team") {
    const std::string home = qiv::text::strip(game.home);
    const std::string away = qiv::text::strip(game.away);
    if (home.empty() || away.empty()) return {std::string(MATCH_SCOPE_UNKNOWN), "missing_TEAM_H_or_TEAM_C"};
    // Team mode matches when either side's normalised name is listed.
    const bool found = has_item(norm(home)) || has_item(norm(away));
    return scope_verdict(found, "TEAM_H=" + home + " TEAM_C=" + away);
  }
  // match
  const bool by_gidm = !game.gidm.empty();
  const std::string id = qiv::text::strip(by_gidm ? game.gidm : game.gid);
  if (id.empty()) return {std::string(MATCH_SCOPE_UNKNOWN), "missing_GIDM_and_GID"};
  // The reason names which field was used, for example "GIDM=123" or "GID=456".
  return scope_verdict(has_item(id), std::string(by_gidm ? "GIDM" : "GID") + "=" + id);
}

void RuleScopeView::log(const GameRecord& game, std::string_view result, std::string_view reason) const {
  // Prints nothing for a rule without a scope, or for a view built with for_lines false, which
  // leaves line_head_ empty.
  if (!present_ || line_head_.empty()) return;
  const std::uint64_t key = digest(rule_digest_, game_id_digest(game));
  const std::uint64_t signature = digest(digest(signature_seed_, digest(result)), digest(reason));
  // The line repeats for a pair only when its mode, items, result or reason changed since the pair
  // was last recorded, or when the pair has dropped out of the memory.
  if (!remember(key, signature)) return;
  // An invalid-scope reason also puts the marker before "reason=", for example "[SCOPE] rule=r1
  // mode=league result=UNKNOWN MATCH_SCOPE_INVALID reason=MATCH_SCOPE_INVALID:items_empty".
  const bool invalid = qiv::text::contains(reason, "MATCH_SCOPE_INVALID");
  const std::string line =
      line_head_ + std::string(result) + " " + (invalid ? "MATCH_SCOPE_INVALID " : "") + "reason=" + std::string(reason);
  // std::endl flushes each line.
  std::cout << qiv::console_safe(line) << std::endl;
}

RuleVerdict match_rule_scope(const Json& rule, const GameRecord& game) {
  // Passing false skips the line texts and digests, because only the verdict is needed here.
  return RuleScopeView(rule, false).verdict(game);
}

void _log_match_scope_result(const Json& rule, const GameRecord& game, std::string_view result,
                             std::string_view reason) {
  // Each call validates the rule and builds its item keys again.
  RuleScopeView(rule).log(game, result, reason);
}

void reset_scope_log_dedup() {
  ScopeLogMemory& m = memory();
  // Takes the same mutex as remember(), so clearing cannot interleave with a record.
  std::lock_guard<std::mutex> lock(m.mutex);
  m.pairs.clear();
}

}  // namespace qiv_rule_runner_v3_5_auto
