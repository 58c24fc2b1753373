// The selector's mode switch, the catalog refresh and its results, and restoring a
// saved rule's scope.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <thread>

#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/name_keys.hpp"
#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/scope_selector.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"

namespace qiv_pc_control {

namespace mc = qiv_match_catalog;
using qiv::Json;

namespace {

void set_status(RulesPanelState& ui, const std::string& text) {
  // Without a status label the text is simply dropped.
  if (ui.match_scope_status_label) ui.match_scope_status_label->setText(qs(text));
}

long long whole_seconds(double seconds) { return std::max(0LL, static_cast<long long>(std::trunc(seconds))); }

void clear_search_and_results(RulesPanelState& ui) {
  if (ui.match_scope_search_entry) ui.match_scope_search_entry->clear();
  // Clearing the stored items and setting index -1 together make a later add of a selected result
  // return early.
  ui.match_scope_result_items = Json::array();
  if (ui.match_scope_result_combo) {
    ui.match_scope_result_combo->clear();
    ui.match_scope_result_combo->setCurrentIndex(-1);
  }
}

void show(QWidget* widget, bool visible) {
  if (widget) widget->setVisible(visible);
}

// The refresh worker: it holds only what it was given.
void run_refresh(MatchCatalogFetch fetch, std::optional<long long> pid, SharedQueue<UiResult> queue, bool force) {
  // Events collect in this local vector and reach the GUI thread only through the queue, so the
  // worker touches no App state or widget.
  MatchCatalogEvents events;
  MatchCatalogOutcome outcome;
  try {
    mc::CatalogFetchOptions options;
    options.expected_pid = pid;
    options.source = "GUI";
    options.force_refresh = force;
    options.allow_stale_on_error = true;
    // A CATALOG_SINGLEFLIGHT_WAIT event is recorded twice: first as CATALOG_REFRESH_WAIT with the
    // same fields, then under its own name.
    options.diagnostic_logger = [&events](const std::string& event, const Json& fields) {
      if (event == "CATALOG_SINGLEFLIGHT_WAIT") events.emplace_back("CATALOG_REFRESH_WAIT", fields);
      events.emplace_back(event, fields);
    };
    outcome.result = fetch(options);
    // ok is set only after fetch returns. Any exception leaves it false with the exception's
    // message, and a non-standard exception gets a fixed text.
    outcome.ok = true;
  } catch (const std::exception& error) {
    outcome.error = error.what();
  } catch (...) {
    outcome.error = "无法读取比赛数据";
  }
  // The events are queued before the outcome, even when the fetch failed.
  queue.put(UiResult{"match_catalog_events", MatchCatalogEventsPayload{"GUI", std::move(events)}});
  queue.put(UiResult{"match_catalog", std::move(outcome)});
}

void handle_outcome(App& app, const MatchCatalogOutcome& outcome) {
  RulesPanelState& ui = *app.rules_ui;
  if (!outcome.ok) {
    // An empty error text falls back to the generic message. On failure the previous catalog and
    // selections are kept.
    const std::string message = outcome.error.empty() ? "无法读取比赛数据" : outcome.error;
    if (!ui.match_scope_catalog.is_null()) {
      std::string age_text;
      // A fetched_at of 0.0 counts as unknown, so no age is shown. Otherwise the age is stored as
      // the stale age, which makes later result statuses carry the cache suffix; for example, a
      // fetch 100.7 s ago gives "（约100秒前）".
      if (ui.match_scope_catalog_fetched_at && *ui.match_scope_catalog_fetched_at != 0.0) {
        const long long age = whole_seconds(match_scope_wall_seconds() - *ui.match_scope_catalog_fetched_at);
        ui.match_scope_catalog_stale_age = static_cast<double>(age);
        age_text = "（约" + std::to_string(age) + "秒前）";
      }
      set_status(ui, "比赛数据刷新失败，正在使用最近成功数据" + age_text);
    } else {
      set_status(ui, "比赛数据读取失败，已保留当前选择");
    }
    // The warning box follows either failure status.
    app.prompts.show_warning(app.root, "比赛范围", message);
    return;
  }
  const mc::CatalogFetchResult& result = outcome.result;
  ui.match_scope_catalog = result.catalog;
  ui.match_scope_catalog_fetched_at = result.fetched_at;
  ui.match_scope_catalog_stale_age =
      result.stale() ? std::optional<double>(result.age_seconds) : std::optional<double>();
  _populate_match_scope_league_filter(app);
  // League and match selections are each serialized with their mode, reconciled against the new
  // catalog, and replaced by the reconciled items; a non-array list counts as empty. Team and all
  // selections are not touched.
  for (const char* mode : {mc::MODE_LEAGUE, mc::MODE_MATCH}) {
    Json& list = ui.match_scope_selections[mode];
    if (!list.is_array()) list = Json::array();
    const Json reconciled = mc::reconcile_scope(mc::serialize_scope(Json(mode), list), ui.match_scope_catalog);
    list = reconciled.value("items", Json::array());
  }
  _render_match_scope_tags(app);
  _match_scope_filter_results(app);
  // For a stale result, this status replaces the result-count status that
  // _match_scope_filter_results has just set.
  if (result.stale())
    set_status(ui, "比赛数据刷新失败，正在使用最近成功数据（约" + std::to_string(whole_seconds(result.age_seconds)) + "秒前）");
}

}  // namespace

MatchCatalogFetch& match_catalog_fetch_slot() {
  // A function-local static set to the real catalog fetch on first use. std::thread copies it when
  // a refresh starts, so replacing the slot only affects later refreshes.
  static MatchCatalogFetch slot = [](const mc::CatalogFetchOptions& options) {
    return mc::fetch_current_match_catalog(options);
  };
  return slot;
}

void _match_scope_mode_changed(App& app, bool fetch) {
  RulesPanelState& ui = *app.rules_ui;
  std::string mode = ui.match_scope_mode_var;
  // Team mode hides the search, shows the legacy message and never fetches.
  if (mode == mc::MODE_TEAM) {
    clear_search_and_results(ui);
    show(ui.match_scope_search_frame, false);
    set_status(ui, mc::LEGACY_TEAM_SCOPE_MESSAGE);
    _render_match_scope_tags(app);
    return;
  }
  const auto& modes = mc::SELECTOR_MODES();
  // Any mode outside the selector modes falls back to all and is written back to mode_var.
  if (std::find(modes.begin(), modes.end(), mode) == modes.end()) {
    mode = mc::MODE_ALL;
    ui.match_scope_mode_var = mode;
  }
  if (auto it = ui.mode_buttons.find(mode); it != ui.mode_buttons.end() && it->second) it->second->setChecked(true);
  clear_search_and_results(ui);
  if (mode == mc::MODE_ALL) {
    show(ui.match_scope_search_frame, false);
    set_status(ui, MATCH_SCOPE_ALL_TEXT);
  } else {
    show(ui.match_scope_search_frame, true);
    // League and match modes share the search frame; only match mode shows the league picker, and
    // the search label changes with it.
    const bool match = mode == mc::MODE_MATCH;
    show(ui.match_scope_match_league_label, match);
    show(ui.match_scope_match_league_combo, match);
    if (ui.match_scope_search_label) ui.match_scope_search_label->setText(match ? "比赛：" : "搜索：");
    // Without a catalog, the status says it is loading or asks the user to read the match data.
    if (ui.match_scope_catalog.is_null())
      set_status(ui, ui.match_scope_loading ? MATCH_SCOPE_LOADING_TEXT : "请读取当前 QIV 比赛数据");
  }
  _render_match_scope_tags(app);
  if (mode == mc::MODE_ALL) return;
  // A fetch starts only when asked for, with no catalog, and none running. Otherwise the results
  // are filtered from whatever catalog exists, which is empty when there is none. The call goes
  // through app.parts so a replaced handler is used.
  if (fetch && ui.match_scope_catalog.is_null() && !ui.match_scope_loading) {
    app.parts.refresh_match_scope_catalog(app, false);
  } else {
    _match_scope_filter_results(app);
  }
}

void _refresh_match_scope_catalog(App& app, bool force_refresh) {
  RulesPanelState& ui = *app.rules_ui;
  // The loading flag allows one worker at a time. It is set before the thread starts and cleared
  // by _match_scope_catalog_finished; if starting the thread throws, it is reset so later
  // refreshes are not blocked.
  if (ui.match_scope_loading) return;
  ui.match_scope_loading = true;
  set_status(ui, MATCH_SCOPE_LOADING_TEXT);
  try {
    std::thread(run_refresh, match_catalog_fetch_slot(), app.chrome_pid, app.ui_result_queue, force_refresh).detach();
  } catch (...) {
    ui.match_scope_loading = false;
    throw;
  }
}

void _match_scope_catalog_events_finished(App& app, const std::any& payload) {
  const auto* events = std::any_cast<MatchCatalogEventsPayload>(&payload);
  if (!events) return;
  // Each event becomes its own control-log entry, with "event" first and then its fields; fields
  // that are not an object add nothing.
  for (const auto& [event, fields] : events->second) {
    try {
      LogFields log{{"event", Json(event)}};
      if (fields.is_object()) {
        for (const auto& [name, value] : fields.items()) {
          // An event whose fields contain a key named "event" is skipped whole, like any failure
          // while writing it.
          if (name == "event") throw std::invalid_argument("an event field named event");
          log.push_back({name, value});
        }
      }
      write_control_log("比赛目录", log);
    } catch (...) {
      // This block is skipped; the next event is written.
    }
  }
  (void)app;
}

void _match_scope_catalog_finished(App& app, const std::any& outcome) {
  if (!app.rules_ui) return;
  // Loading is cleared before handling, so a failing handler still lets a new refresh start. A
  // payload of another type is handled as a default outcome (ok false, empty error), giving the
  // generic warning. Errors are reported, not rethrown.
  app.rules_ui->match_scope_loading = false;
  try {
    const auto* value = std::any_cast<MatchCatalogOutcome>(&outcome);
    handle_outcome(app, value ? *value : MatchCatalogOutcome{});
  } catch (const std::exception& error) {
    app.report_callback_error("App._match_scope_catalog_finished", error);
  } catch (...) {
    app.report_callback_error("App._match_scope_catalog_finished", std::runtime_error("unknown error"));
  }
}

void _restore_match_scope(App& app, const Json& rule) {
  RulesPanelState& ui = *app.rules_ui;
  const Json saved = mc::legacy_scope_from_rule(rule);
  const std::string mode = mc::raw_text(saved.value("mode", Json()));
  // Reconciled against the current catalog, which may be null. The items are stored under the
  // saved mode, and mode_var is set before the mode switch runs.
  const Json resolved = mc::reconcile_scope(saved, ui.match_scope_catalog);
  const Json items = resolved.value("items", Json::array());
  ui.match_scope_selections[mode] = items;
  ui.match_scope_mode_var = mode;
  // For a match scope, when leagues are listed, the league picker is set from the first item's
  // league so the results are filtered to it.
  if (mode == mc::MODE_MATCH && !items.empty() && !ui.match_scope_match_league_items.empty()) {
    const Json& first = items.front();
    ui.match_scope_match_league_item = {{"league_id", first.value("league_id", Json())},
                                        {"display_name", first.value("league_name", Json())}};
    if (ui.match_scope_match_league_combo)
      ui.match_scope_match_league_combo->setEditText(qs(mc::raw_text(first.value("league_name", Json()))));
  }
  // Exclusivity is lifted briefly because an exclusive QButtonGroup does not let its checked
  // button be unchecked. The mode switch then runs without a fetch, and a warning follows.
  if (mode == mc::MODE_TEAM) {
    // No mode button carries "team": none shows as chosen.
    if (ui.mode_group) ui.mode_group->setExclusive(false);
    for (auto& [name, button] : ui.mode_buttons)
      if (button) button->setChecked(false);
    if (ui.mode_group) ui.mode_group->setExclusive(true);
    app.parts.match_scope_mode_changed(app, false);
    app.prompts.show_warning(app.root, "旧版球队范围", mc::LEGACY_TEAM_SCOPE_MESSAGE);
  } else {
    // Other modes redraw and may start a catalog fetch.
    app.parts.match_scope_mode_changed(app, true);
  }
}

void install_scope_selector_parts(AppParts& parts) {
  parts.match_scope_mode_changed = [](App& app, bool fetch) { _match_scope_mode_changed(app, fetch); };
  parts.refresh_match_scope_catalog = [](App& app, bool force) { _refresh_match_scope_catalog(app, force); };
  parts.match_scope_match_league_selected = [](App& app) { _match_scope_match_league_selected(app); };
  parts.match_scope_match_league_search = [](App& app) { _match_scope_match_league_search(app); };
  parts.match_scope_filter_results = [](App& app) { _match_scope_filter_results(app); };
  parts.match_scope_add_selected_result = [](App& app) { _match_scope_add_selected_result(app); };
  // The keys match the UiResult names that run_refresh puts on the queue.
  parts.ui_handlers["match_catalog_events"] = [](App& app, const std::any& p) {
    _match_scope_catalog_events_finished(app, p);
  };
  parts.ui_handlers["match_catalog"] = [](App& app, const std::any& o) { _match_scope_catalog_finished(app, o); };
}

}  // namespace qiv_pc_control
