#pragma once
// The scope clauses of a TXT rule text resolved into one saved match scope: all
// matches, one team, one league bound to the site's league id, or one match of the
// current catalog bound by its kick-off minute, then by league and team names, and only
// as a last resort by the caller's candidate resolver (whose answer counts only as the
// id of one of the catalog's own candidates). Failures of the resolution are
// ScopeResolutionError (permanent, correctable by the user); failures of the provider
// and the resolver pass unchanged.
#include <functional>
#include <optional>
#include <string>

#include "qiv_match_catalog/kickoff.hpp"
#include "qiv_match_catalog/scope_error.hpp"
#include "util/json_file.hpp"

namespace qiv_match_catalog {

struct ScopeResolution {
  qiv::Json scope;              // the MatchScope
  std::string requested_scope;  // its mode
  qiv::Json fields;             // the TxtScopeFields that were resolved
  bool operator==(const ScopeResolution&) const = default;
};

// Reads the catalog (the inbox passes fetch_current_match_catalog).
using CatalogProvider = std::function<qiv::Json()>;
// (a copy of the fields, the catalog matches at the requested minute in catalog order)
// -> a candidate's match id, or null / "" for none.
using CandidateResolver = std::function<qiv::Json(const qiv::Json& fields, const qiv::Json& candidates)>;

// The provider is called at most once, and only when the decision needs the catalog;
// the resolver at most once, only for kick-off candidates none of which has the typed
// names. A text that names no scope at all (no label, no all-matches clause) fails
// rather than meaning every match.
ScopeResolution resolve_txt_scope(const qiv::Json& text, const CatalogProvider& catalog_provider = nullptr,
                                  const CandidateResolver& candidate_resolver = nullptr);

// The match item of the scope for complete fields.
qiv::Json resolve_match_identity(const qiv::Json& fields, const qiv::Json& catalog,
                                 const CandidateResolver& candidate_resolver = nullptr);

// {league_id, display_name}: one equivalent catalog league with an id, else the rule
// parser's league table; else MATCH_SCOPE_INVALID.
qiv::Json _league_scope_item(const std::string& league, const qiv::Json& catalog = nullptr);
// {team_id: null, display_name}: the team table's preferred name, else the name.
qiv::Json _team_scope_item(const std::string& team);
// The kick-off of a catalog match item.
std::optional<EasternDateTime> _match_kickoff(const qiv::Json& item);

}  // namespace qiv_match_catalog
