/*
 * Appends one confirmed rule to the rules document. persist_validated_rule works on a copy: it
 * checks and binds a selected scope, enables the rule and validates it. Only then does it take the
 * document lock, load the document and return any rule already stored under the same import key.
 * Otherwise it makes the id unique, stamps the parser version and saves. find_imported_rule and
 * scope_log_fields are read-only helpers over a loaded document and a stored scope.
 */
#include "qiv_rule_service/persist.hpp"

#include <mutex>
#include <set>
#include <stdexcept>

#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_rule_parser_v4/rule_record.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_service {

using qiv::Json;
using qiv::json::member_text;

namespace {

// Keys are stripped on both sides of each comparison, so surrounding spaces never separate two
// equal keys.
std::string stored_source_id(const Json& rule) { return qiv::text::strip(member_text(rule, "import_source_id")); }

// The rule's id, or the first "<id>_N" (N = 2, 3, ...) that no stored rule has.
void make_id_unique(Json& rule, const Json& rules) {
  // A rule with no string id, or an empty one, is left as it is.
  const Json* id = qiv::json::find_member(rule, "id");
  if (!id || !id->is_string() || id->get<std::string>().empty()) return;
  std::set<std::string> taken;
  for (const Json& r : rules) {
    if (const Json* other = qiv::json::find_member(r, "id"); other && other->is_string()) taken.insert(other->get<std::string>());
  }
  const std::string base = id->get<std::string>();
  if (!taken.count(base)) return;
  // Example: with "r1" and "r1_2" stored, "r1" becomes "r1_3".
  for (int n = 2;; ++n) {
    std::string candidate = base + "_" + std::to_string(n);
    if (!taken.count(candidate)) {
      rule["id"] = candidate;
      return;
    }
  }
}

}  // namespace

RulePersistResult persist_validated_rule(const LoadDoc& load_doc, const SaveDoc& save_doc, const Json& parsed_rule,
                                         const PersistOptions& options) {
  // A non-object rule becomes an empty object, which the validator then judges.
  Json rule = parsed_rule.is_object() ? parsed_rule : Json::object();
  if (options.selected_scope) {
    const std::vector<std::string> scope_errors = qiv_match_catalog::validate_scope_for_persist(*options.selected_scope);
    if (!scope_errors.empty()) throw std::invalid_argument(qiv::text::join(scope_errors, "；"));
    rule["match_scope"] = *options.selected_scope;
  }
  // enabled is set before validation, so the stored rule is exactly the validated one.
  rule["enabled"] = true;
  const std::vector<std::string> errors =
      (options.validator ? options.validator : RuleValidator(default_rule_validator))(rule);
  if (!errors.empty()) throw std::invalid_argument(join_first_five(errors));

  // The hash is stored stripped and in lower case.
  const std::string source_id = qiv::text::strip(options.import_source_id);
  const std::string content_hash = qiv::text::lower(qiv::text::strip(options.import_content_hash));

  // The whole read-change-write holds the document's one lock (load_doc and save_doc
  // take it again; it is recursive).
  std::lock_guard<std::recursive_mutex> hold(qiv_pc_control::rules_document_mutex());
  // The document is loaded only after all rejections above. A missing rules member is created, and
  // a non-array one is refused.
  Json doc = load_doc ? load_doc() : qiv_pc_control::load_doc();
  if (!doc.is_object()) throw std::runtime_error("规则文件格式错误。");
  if (!doc.contains("rules")) doc["rules"] = Json::array();
  Json& rules = doc["rules"];
  if (!rules.is_array()) throw std::runtime_error("规则文件格式错误。");
  // With an import key, a rule already stored under it is returned with created false and nothing
  // is written. The check runs under the lock, so callers sharing this mutex cannot both append
  // the same key.
  if (!source_id.empty()) {
    for (const Json& stored : rules) {
      if (stored_source_id(stored) == source_id) return RulePersistResult{stored, false};
    }
    rule["import_source_id"] = source_id;
    rule["import_content_hash"] = content_hash;
  }
  // Uniqueness is checked against the freshly loaded rules, after the import check.
  make_id_unique(rule, rules);
  // Every save sets the document version to the parser's.
  doc["version"] = std::string(qiv_rule_parser_v4::VERSION);
  rules.push_back(rule);
  if (save_doc) {
    save_doc(doc);
  } else {
    qiv_pc_control::save_doc(doc);
  }
  return RulePersistResult{std::move(rule), true};
}

const Json* find_imported_rule(const Json& doc, const std::string& source_id) {
  const std::string needle = qiv::text::strip(source_id);
  if (needle.empty()) return nullptr;  // rules without an import key are never "imported"
  const Json* rules = qiv::json::find_member(doc, "rules");
  if (!rules || !rules->is_array()) return nullptr;
  for (const Json& rule : *rules) {
    if (stored_source_id(rule) == needle) return &rule;
  }
  return nullptr;
}

// The scope is normalized first. An empty mode becomes MODE_ALL and blank ids are skipped, so a
// scope without ids logs "-".
std::pair<std::string, std::string> scope_log_fields(const Json& scope) {
  const Json normal = qiv_match_catalog::normalize_saved_scope(scope);
  std::string mode = member_text(normal, "mode");
  if (mode.empty()) mode = qiv_match_catalog::MODE_ALL;
  std::vector<std::string> ids;
  const Json& items = qiv::json::member(normal, "items");
  if (items.is_array()) {
    for (const Json& item : items) {
      std::string id = qiv::text::strip(member_text(item, "match_id"));
      if (!id.empty()) ids.push_back(std::move(id));
    }
  }
  return {mode, ids.empty() ? std::string("-") : qiv::text::join(ids, ",")};
}

}  // namespace qiv_rule_service
