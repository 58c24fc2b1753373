#pragma once
// Reading the user's rules for the runner: a fingerprint of the rules file to notice a
// change, the list of rules that may run (enabled and valid), and the fresh copy of one
// rule that order execution asks for just before it bets. The file is the base
// module's RULES_PATH at the moment of each call.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// The SHA-256 of the file's bytes as 64 lower-case hex digits; "__MISSING__" when there
// is no file; "__ERROR__:<kind>:<message>" when it exists but cannot be read (the text
// changes with the failure). Never throws.
std::string rules_file_signature();
std::string rules_file_signature(const std::filesystem::path& rules_path);

// The enabled rules without validation errors, in file order. `rules`: the list to use,
// or nullptr to read the file with load_rules. With `announce`, once the whole list is
// built, prints `prefix` (when not empty), one line per invalid rule ("❌ 规则无效：")
// and per kept rule ("✅ 已载入 [全自动|只监控：<reason>]：<name>"), and the no-rule line
// when none is kept; a failed build prints nothing. Throws RulesDocumentError when the
// file cannot be read or an entry is not a rule (the message names its position and
// id), and VerifiedMarketsError from auto_allowed.
qiv::Json build_valid_rules(const qiv::Json& verified, bool announce = true, std::string_view prefix = "",
                            const qiv::Json* rules = nullptr);

// The answers of load_current_active_rule, one type each.
struct RuleGone {};  // no rule with the id any more, or the first one is disabled or invalid
struct RulesUnreadable {
  std::string message;  // why the rules file could not be read
};
using CurrentRule = std::variant<qiv::Json, RuleGone, RulesUnreadable>;

// The first rule on disk with the held rule's `id`, when it is enabled and valid.
// Throws RuleShapeError for a malformed entry met on the way.
CurrentRule load_current_active_rule(const qiv::Json& rule);

// The printed name of a rule: its `name` as text, "未命名" without the key.
std::string rule_display_name(const qiv::Json& rule);

}  // namespace qiv_rule_runner_v3_5_auto
