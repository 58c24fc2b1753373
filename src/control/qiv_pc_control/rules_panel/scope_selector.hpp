#pragma once
// The match-scope selector's behaviour: the tags of the current mode's selection, the
// league filter and result list, adding and removing items, the active scope and its
// validation; the mode switch, the catalog refresh on a worker thread and its two UI
// results ("match_catalog_events", then "match_catalog"), and restoring a saved
// rule's scope. Everything but the worker runs on the GUI thread.
#include <any>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qiv_match_catalog/catalog_cache.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;
struct AppParts;

// The catalog call of a refresh. Replaceable (tests drive errors, stale answers and
// waits); it runs on the worker thread.
using MatchCatalogFetch = std::function<qiv_match_catalog::CatalogFetchResult(const qiv_match_catalog::CatalogFetchOptions&)>;
MatchCatalogFetch& match_catalog_fetch_slot();

// The events one refresh reported, in order: (event name, fields).
using MatchCatalogEvents = std::vector<std::pair<std::string, qiv::Json>>;
// Payload of "match_catalog_events": (source, events).
using MatchCatalogEventsPayload = std::pair<std::string, MatchCatalogEvents>;
// Payload of "match_catalog": the answer, or the error text when `ok` is false.
struct MatchCatalogOutcome {
  bool ok = false;
  qiv_match_catalog::CatalogFetchResult result;
  std::string error;
};

// Wall-clock seconds since the epoch on qiv::default_clock() (the ages of the catalog).
double match_scope_wall_seconds();

inline constexpr const char* MATCH_SCOPE_LOADING_TEXT = "正在读取当前 QIV 比赛数据……";
inline constexpr const char* MATCH_SCOPE_ALL_TEXT = "全部比赛无需选择";

void _render_match_scope_tags(App& app);
void _remove_match_scope_item(App& app, const std::string& mode, const std::string& identity);
std::string _match_scope_cache_status_suffix(App& app);
void _populate_match_scope_league_filter(App& app, const std::string& query = "");
void _match_scope_match_league_search(App& app);
void _match_scope_match_league_selected(App& app);
void _match_scope_filter_results(App& app);
void _match_scope_add_selected_result(App& app);
qiv::Json _active_match_scope(App& app);
// (scope, error texts); no error: the scope is usable and the selection holds its
// reconciled items.
std::pair<qiv::Json, std::vector<std::string>> _validated_active_match_scope(App& app);

void _match_scope_mode_changed(App& app, bool fetch = true);
void _refresh_match_scope_catalog(App& app, bool force_refresh = false);
// UI result handlers; neither lets an error escape.
void _match_scope_catalog_events_finished(App& app, const std::any& payload);
void _match_scope_catalog_finished(App& app, const std::any& outcome);
void _restore_match_scope(App& app, const qiv::Json& rule);

// The selector's handlers and UI result handlers into a parts table.
void install_scope_selector_parts(AppParts& parts);

}  // namespace qiv_pc_control
