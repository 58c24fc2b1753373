#pragma once
// The account's rules in the vendor's cloud: the sync that replaces the local rules
// document with the cloud's list once every cloud rule passed the local parser and
// validator, and the types that the rule checks share with the rule helper. The
// endpoints themselves are methods of QivApiClient (get_rules ... rules_version).
//
// The rule parser and validator belong to the control program; they are handed in as
// callables, so this module never depends on it.
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_api_auth/client.hpp"
#include "qiv_api_auth/session.hpp"
#include "util/json_file.hpp"

namespace qiv_api_auth {

// Pushing rules to the cloud and syncing them back are off in this build: the rules
// panel reads this before each push and each sync.
inline constexpr bool CLOUD_RULES_ENABLED = false;

// The four parts of the local parser's reading of one rule sentence.
struct RuleParseResult {
  qiv::Json rule;                       // the rule record (a map)
  std::vector<std::string> errors;      // any entry: the sentence may not be saved
  std::vector<std::string> notes;
  std::vector<std::string> recognized;
};
// The local rule parser (one sentence, with any match scope already bound).
using RuleParser = std::function<RuleParseResult(const std::string& rule_text)>;
// The local rule validator: the rule's error texts, empty when it may run.
using RuleValidator = std::function<std::vector<std::string>(const qiv::Json& rule)>;

// A cloud rule (or a rule-helper answer) refused by the local checks. Carries one
// Chinese sentence for the user.
class RuleSyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RuleSyncResult {
  bool changed;         // the local rules file was replaced
  int count;            // rules written
  std::string message;  // for the user
};

// The rule list of a rule list answer: the answer itself when it is a list, else the
// first of "rules", "items", "data" that holds a list. Throws RuleSyncError
// "服务器规则响应格式无效；已保留本地规则。" for anything else.
const qiv::Json& _rules_list(const qiv::Json& payload);

// (rule text stripped, cloud id in its text form or empty) of one cloud rule item: a
// text, or a map with "rule_text" / "source_text" / "text" and "id" / "rule_id".
// Two empty texts for anything else.
std::pair<std::string, std::string> _rule_text(const qiv::Json& item);

// Replaces the rules document at `rules_path` with the account's cloud rules, each
// read by `parser` and checked by `validator` (null: not checked). Any refused item
// blocks the whole list (RuleSyncError) and the file stays untouched, as it does for
// an empty list (changed false) and for every failure of the request (QivApiError).
//
// A cloud rule whose local counterpart (same server_rule_id, else same source text)
// exists keeps that record's id, enabled flag and match scope, so a sync never
// re-enables a rule the user disabled, drops a picked scope, or gives a rule a new
// identity under which it could bet again on a game it already bet on. A rules file
// that exists but cannot be read stops the sync with its RulesDocumentError.
//
// `document_lock`, when given, is held from the read of the local document to the
// end of its replacement (not during the request), so that a writer of the same
// process that takes it never interleaves with the sync.
RuleSyncResult sync_rules_to_local(const QivApiClient& client, const AuthSession& session,
                                   const std::filesystem::path& rules_path, const RuleParser& parser,
                                   std::string_view schema_version, const RuleValidator& validator = nullptr,
                                   std::recursive_mutex* document_lock = nullptr);

}  // namespace qiv_api_auth
