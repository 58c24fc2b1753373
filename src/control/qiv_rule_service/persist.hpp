#pragma once
// The one way a confirmed rule enters the account's rules document: the rule is
// copied, its chosen match scope checked and bound, it is enabled and validated with
// the engine's own validator, and only then is the document read and the rule
// appended. An import key makes the save idempotent. The caller's load_doc and
// save_doc (the control program's, under its document lock) do all file work.
#include <functional>
#include <string>
#include <utility>

#include "qiv_rule_service/analysis.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_service {

struct RulePersistResult {
  qiv::Json rule;  // a copy of the rule as stored (or as found stored)
  bool created = false;
};

using LoadDoc = std::function<qiv::Json()>;
using SaveDoc = std::function<void(const qiv::Json& doc)>;

struct PersistOptions {
  const qiv::Json* selected_scope = nullptr;  // null: the rule's own match_scope stays
  std::string import_source_id;               // blank: no idempotency, no import keys
  std::string import_content_hash;
  RuleValidator validator;                    // null: the engine's validator
};

// Rejections throw std::invalid_argument with the joined texts, before any read;
// failures of load_doc / save_doc pass through. A new rule whose id is already stored
// gets the first free suffix "_2", "_3", ... so that ids stay unique in the document.
// Null load_doc / save_doc take the control program's.
RulePersistResult persist_validated_rule(const LoadDoc& load_doc, const SaveDoc& save_doc,
                                         const qiv::Json& parsed_rule, const PersistOptions& options = {});

// The stored rule (in `doc`) whose stripped import_source_id equals the stripped
// `source_id`, or null.
const qiv::Json* find_imported_rule(const qiv::Json& doc, const std::string& source_id);

// (mode, match ids joined by "," or "-") of a stored match scope, for log entries.
std::pair<std::string, std::string> scope_log_fields(const qiv::Json& scope);

}  // namespace qiv_rule_service
