/*
 * Turns one stable inbox file into a PreparedImport in a fixed order. It reads and validates the
 * file, resolves the match scope from the text, parses the betting-rule body with
 * smart_parse_rule_body, binds the scope with apply_txt_scope_semantics, and then refuses any
 * result that headless_analysis_error blocks. Each stage sorts its failures into
 * TransientImportError (retry later) or InboxFileError (move the file aside), nesting the original
 * exception and attaching the content hash to permanent ones. PrepareOptions can replace the
 * catalog, candidate chooser, parser and validator, and event_callback receives a named event at
 * each stage.
 */
#include "qiv_txt_rule_inbox/prepare.hpp"

#include <exception>

#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_api_auth/rule_helper.hpp"
#include "qiv_match_catalog/catalog_cache.hpp"
#include "qiv_match_catalog/scope_error.hpp"
#include "qiv_match_catalog/txt_scope_fields.hpp"
#include "qiv_rule_service/candidate.hpp"
#include "qiv_rule_service/txt_scope.hpp"
#include "util/text.hpp"

namespace qiv_txt_rule_inbox {

namespace {

std::string folded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Joins the non-empty match ids of scope.items with commas for the MATCH_RESOLVED event. A
// non-string id is written as its JSON text, so 123 becomes "123", and no ids at all give "-".
std::string joined_match_ids(const qiv::Json& scope) {
  std::string ids;
  if (scope.is_object()) {
    const auto items = scope.find("items");
    if (items != scope.end() && items->is_array()) {
      for (const auto& item : *items) {
        if (!item.is_object() || !item.contains("match_id")) continue;
        const auto& raw = item["match_id"];
        if (raw.is_null()) continue;
        const std::string id = qiv::text::strip(raw.is_string() ? raw.get<std::string>() : raw.dump());
        if (id.empty()) continue;
        if (!ids.empty()) ids += ",";
        ids += id;
      }
    }
  }
  return ids.empty() ? "-" : ids;
}

}  // namespace

PreparedImport prepare_import(const StableFile& stable, qiv_api_auth::AuthManager& api_manager,
                              const PrepareOptions& options) {
  // Does nothing when no event callback was given.
  auto emit = [&](const std::string& event, const qiv::Json& fields) {
    if (options.event_callback) options.event_callback(event, fields);
  };
  emit("PREPARE", qiv::Json::object());
  auto [text, content_hash] = read_stable_file(stable);

  qiv_match_catalog::CatalogProvider provider = options.catalog_provider;
  if (!provider) provider = [] { return qiv_match_catalog::current_match_catalog({}); };
  CandidateResolver base = options.candidate_resolver;
  if (!base) {
    // The default asks the rule helper. When it makes no choice, the result is JSON null.
    base = [&api_manager](const qiv::Json& fields, const qiv::Json& candidates) -> qiv::Json {
      const auto chosen = qiv_rule_service::resolve_match_candidate_with_rule_helper(api_manager, fields, candidates);
      return chosen ? qiv::Json(*chosen) : qiv::Json();
    };
  }
  // Wraps whichever resolver is in force, so every candidate call is reported as an AI_CALL event
  // before it runs.
  CandidateResolver logged = [&](const qiv::Json& fields, const qiv::Json& candidates) {
    emit("AI_CALL", {{"purpose", "MATCH_CANDIDATE"}});
    return base(fields, candidates);
  };

  qiv_match_catalog::ScopeResolution resolution;
  try {
    resolution = qiv_match_catalog::resolve_txt_scope(qiv::Json(text), provider, logged);
  } catch (const qiv_match_catalog::ScopeResolutionError& e) {
    // Scope errors are permanent: their code and reason become the failure type and reason.
    std::throw_with_nested(InboxFileError(e.code(), e.reason(), content_hash));
  } catch (const std::exception&) {
    std::throw_with_nested(
        TransientImportError("当前QIV比赛目录暂时无法读取，TXT将稍后重试。", "MATCH_CATALOG_UNAVAILABLE"));
  }
  emit("MATCH_RESOLVED", {{"requested_scope", resolution.requested_scope},
                          {"match_id", joined_match_ids(resolution.scope)}});

  const std::string body = qiv_match_catalog::extract_txt_betting_rule_body(qiv::Json(text));
  // Parser events get a "RULE_" prefix, except AI_CALL, which keeps its name so that every helper
  // call shares one event name.
  auto smart_parse_event = [&](const std::string& event, const qiv::Json& fields) {
    emit(event == "AI_CALL" ? event : "RULE_" + event, fields);
  };
  qiv_rule_service::SmartRuleParseResult parsed;
  try {
    parsed = qiv_rule_service::smart_parse_rule_body(api_manager, body, &resolution.scope, options.parser,
                                                     options.validator, smart_parse_event);
  } catch (const std::exception& e) {
    const auto info = qiv_api_auth::rule_helper_failure_info(e);
    // Only a RuleSyncError or a RULE_VALIDATION_ERROR code makes the failure permanent. Every
    // other exception is retried, carrying the helper's own code and reason.
    const bool sync = dynamic_cast<const qiv_api_auth::RuleSyncError*>(&e) != nullptr;
    if (!sync && info.code != "RULE_VALIDATION_ERROR") {
      std::throw_with_nested(TransientImportError(info.reason, info.code));
    }
    // A validation failure is recognised by its code or by "validator" in the lower-cased message.
    // Any other permanent failure is AI_PARSE_FAILED.
    const bool validation =
        folded(e.what()).find("validator") != std::string::npos || info.code == "RULE_VALIDATION_ERROR";
    std::throw_with_nested(InboxFileError(validation ? "VALIDATION_FAILED" : "AI_PARSE_FAILED",
                                          info.reason, content_hash));
  }

  qiv_api_auth::RuleHelperResult bound;
  try {
    bound = qiv_rule_service::apply_txt_scope_semantics(parsed.analysis, text, resolution, options.parser,
                                                         options.validator);
  } catch (const std::invalid_argument& e) {
    // invalid_argument from binding the scope is permanent. Other exceptions from this step pass
    // through unclassified.
    std::throw_with_nested(InboxFileError("MATCH_SCOPE_INVALID", e.what(), content_hash));
  }
  // An unattended import never stands on the local reading alone when the helper's own
  // answer carried warnings or unrecognised text: that answer's blocker refuses it.
  if (parsed.unused_primary) {
    // Checked before the bound result, so the helper's own blocker is reported when both would
    // refuse.
    if (auto blocker = qiv_rule_service::headless_analysis_error(*parsed.unused_primary)) {
      throw InboxFileError(blocker->first, blocker->second, content_hash);
    }
  }
  if (auto blocker = qiv_rule_service::headless_analysis_error(bound)) {
    throw InboxFileError(blocker->first, blocker->second, content_hash);
  }
  // Nothing has been stored yet. The caller decides what to do with the prepared result.
  return PreparedImport{stable,   std::move(text), content_hash, std::move(bound), resolution.scope,
                        resolution.requested_scope, resolution.fields};
}

}  // namespace qiv_txt_rule_inbox
