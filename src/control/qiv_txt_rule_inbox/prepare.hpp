#pragma once
// Import preparation: one stable inbox file becomes the rule to store. Reads the file,
// resolves the match scope its text names, analyses the betting clauses (rule helper
// first, local parser as fallback), binds the scope and refuses any reading that
// would need a person to look at it. Stores nothing.
#include <functional>
#include <optional>
#include <string>

#include "qiv_api_auth/session.hpp"
#include "qiv_match_catalog/txt_scope_resolution.hpp"
#include "qiv_rule_service/analysis.hpp"
#include "qiv_txt_rule_inbox/inbox_files.hpp"

namespace qiv_txt_rule_inbox {

struct PreparedImport {
  StableFile stable_file;
  std::string text;
  std::string content_hash;
  qiv_api_auth::RuleHelperResult analysis;
  qiv::Json selected_scope;
  std::string requested_scope = "all";
  qiv::Json scope_fields;
};

// (fields, candidates) -> chosen match id, null or other text.
using CandidateResolver = qiv_match_catalog::CandidateResolver;

struct PrepareOptions {
  qiv_match_catalog::CatalogProvider catalog_provider;  // null: the current match catalog
  CandidateResolver candidate_resolver;                 // null: the rule helper chooses
  qiv_rule_service::EventCallback event_callback;       // null: no events
  // The local parser and validator of the analysis (null: the production ones).
  qiv_rule_service::ScopedRuleParser parser;
  qiv_rule_service::RuleValidator validator;
};

// Raises TransientImportError or InboxFileError for every classified failure; any
// other error passes through unchanged.
PreparedImport prepare_import(const StableFile& stable, qiv_api_auth::AuthManager& api_manager,
                              const PrepareOptions& options = {});

}  // namespace qiv_txt_rule_inbox
