#pragma once
// A rule's top-level `match_scope` (all games, leagues, teams or single matches picked
// by the user): its structure check, its verdict on one game, and the "[SCOPE]" line
// that reports each verdict once per rule and game until it changes. A rule without
// the key matches every game here; a malformed scope never matches ("UNKNOWN").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_3/rule_match.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv_rule_runner_v3_3::GameRecord;
using qiv_rule_runner_v3_3::RuleVerdict;

inline constexpr std::string_view MATCH_SCOPE_MATCH = "MATCH";
inline constexpr std::string_view MATCH_SCOPE_NO_MATCH = "NO_MATCH";
inline constexpr std::string_view MATCH_SCOPE_UNKNOWN = "UNKNOWN";
inline constexpr std::string_view _MATCH_SCOPE_MODES[] = {"all", "league", "team", "match"};
// Pairs the "[SCOPE]" memory keeps: a whole pass of 200 rules on 300 games fits, so an
// unchanged verdict is never printed again merely because the pass was long.
inline constexpr std::size_t SCOPE_DIAG_CACHE_MAX = 65536;

// A value as text, the empty text when it is absent, null or empty.
std::string text_or_empty(const qiv::Json& value);

struct ScopeStructure {
  const qiv::Json* scope = nullptr;  // the match_scope map, or nullptr
  std::optional<std::string> error;  // a structure code, or none when usable
};

// First failure wins: "scope_not_object", "unsupported_version", "invalid_mode",
// "items_not_list", "all_mode_has_items", "items_empty", then per item i
// "item_<i>_not_object", "item_<i>_unavailable", "item_<i>_missing_<key>",
// "item_<i>_missing_display_name". A rule without the key: no scope, no error.
ScopeStructure _validate_match_scope_structure(const qiv::Json& rule);

// ("MATCH", "legacy_rule_without_match_scope") without the key; ("UNKNOWN",
// "MATCH_SCOPE_INVALID:<code>") for a malformed scope; else the mode's verdict with a
// reason naming the game's value ("LID=...", "TEAM_H=... TEAM_C=...", "GIDM=..."/"GID=...").
RuleVerdict match_rule_scope(const qiv::Json& rule, const GameRecord& game);

// Prints "[SCOPE] rule=... mode=... result=... reason=..." for a rule with a match scope
// when what it reports for this rule and game changed since last printed; the memory
// keeps the SCOPE_DIAG_CACHE_MAX most recently seen pairs. Peer text in the line passes
// qiv::console_safe.
void _log_match_scope_result(const qiv::Json& rule, const GameRecord& game, std::string_view result,
                             std::string_view reason);

// What the scope verdict and the "[SCOPE]" line need of one rule, read from the rule
// once: a pass tests each rule against every game of its phase, and reading the scope
// (structure check, mode, item ids, the line's texts) per game would repeat the same
// work for every pair. The rule must not change while the view is in use.
class RuleScopeView {
 public:
  // Without `for_lines` the view gives verdicts only (log prints nothing).
  explicit RuleScopeView(const qiv::Json& rule, bool for_lines = true);
  // The same as match_rule_scope (rule, game) and _log_match_scope_result (rule, game, ...).
  RuleVerdict verdict(const GameRecord& game) const;
  void log(const GameRecord& game, std::string_view result, std::string_view reason) const;

 private:
  bool has_item(std::string_view key) const;

  bool present_ = false;                // the rule has the key
  std::optional<RuleVerdict> fixed_;    // the verdict for every game: no key, malformed or "all"
  std::string mode_;                    // "league", "team" or "match" when not fixed
  std::vector<std::string> item_keys_;  // trimmed ids, or normalised team names
  std::string line_head_;               // "[SCOPE] rule=<id> mode=<mode> result="
  std::uint64_t rule_digest_ = 0;       // of the rule's id in the line
  std::uint64_t signature_seed_ = 0;    // of the mode and the items
};

// Empties the memory: every pair prints again on its next observation.
void reset_scope_log_dedup();

// Compact JSON with keys sorted at every level (the items text of the "[SCOPE]" line).
std::string sorted_compact_json(const qiv::Json& value);

}  // namespace qiv_rule_runner_v3_5_auto
