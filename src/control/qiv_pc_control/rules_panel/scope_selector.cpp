/*
 * Implements the match-scope selector's GUI-thread behaviour on RulesPanelState, where each mode's
 * selection in match_scope_selections is a JSON array of catalog items told apart by
 * item_identity. Results come from searching the cached catalog; in match mode they are first
 * narrowed to the league chosen in the league picker. A chosen result row is appended to the
 * current mode's selection with verification "ok", and the tags are rebuilt from that selection
 * after every add, remove or successful validation. The active scope is the current mode's
 * selection serialized; validation checks it against the catalog and writes the resolved items
 * back. Nothing here fetches: the catalog is filled by the refresh in scope_refresh.cpp.
 */
#include "qiv_pc_control/rules_panel/scope_selector.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/name_keys.hpp"
#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "util/clock.hpp"

namespace qiv_pc_control {

namespace mc = qiv_match_catalog;
using qiv::Json;

namespace {

bool is_selector_mode(const std::string& mode) {
  const auto& modes = mc::SELECTOR_MODES();
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Returns a reference that callers may push_back into: a missing entry for the mode is created,
// and anything that is not an array is replaced by an empty array.
Json& selection(RulesPanelState& ui, const std::string& mode) {
  Json& list = ui.match_scope_selections[mode];
  if (!list.is_array()) list = Json::array();
  return list;
}

// Each tag line is a single label at row 0, column 0, used for the team message and the "尚未选择"
// placeholder.
QLabel* tag_line(QWidget* frame, const QString& text, const char* color) {
  auto* label = new QLabel(text, frame);
  label->setStyleSheet(QString("color: %1;").arg(color));
  grid_of(frame)->addWidget(label, 0, 0, Qt::AlignLeft);
  return label;
}

void set_status(RulesPanelState& ui, const std::string& text) {
  if (ui.match_scope_status_label) ui.match_scope_status_label->setText(qs(text));
}

// Index -1 leaves no row chosen, so _match_scope_add_selected_result returns early until the user
// picks a row again.
void empty_results(RulesPanelState& ui) {
  ui.match_scope_result_items = Json::array();
  if (ui.match_scope_result_combo) {
    ui.match_scope_result_combo->clear();
    ui.match_scope_result_combo->setCurrentIndex(-1);
  }
}

}  // namespace

// Fractional seconds read from qiv::default_clock(), on the same scale as
// match_scope_catalog_fetched_at, so the two can be subtracted to get a catalog age.
double match_scope_wall_seconds() {
  return std::chrono::duration<double>(qiv::default_clock().now().time_since_epoch()).count();
}

void _render_match_scope_tags(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  QWidget* frame = ui.match_scope_tags_frame;
  if (!frame) return;
  // A tag's own button may be the caller: detach and delete later, never at once.
  for (QWidget* child : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->hide();
    grid_of(frame)->removeWidget(child);
    child->deleteLater();
  }
  // All mode draws nothing, team mode draws one red warning line, an empty selection draws a grey
  // placeholder, and otherwise each item becomes a removable button.
  const std::string mode = ui.match_scope_mode_var;
  if (mode == mc::MODE_ALL) return;
  if (mode == mc::MODE_TEAM) {
    tag_line(frame, qs(mc::LEGACY_TEAM_SCOPE_MESSAGE), "#b00020");
    return;
  }
  const Json items = selection(ui, mode);
  if (items.empty()) {
    tag_line(frame, "尚未选择", "#777777");
    return;
  }
  // Match tags are laid out two per row and league tags three per row; for example, the fifth
  // league item (i = 4) goes to row 1, column 1.
  const int columns = mode == mc::MODE_MATCH ? 2 : 3;
  int i = 0;
  for (const auto& entry : items) {
    const std::string identity = mc::item_identity(mode, entry);
    // A tag without a display_name shows "未命名"; verification "missing" or "pending" appends a
    // suffix, while "ok" (set when an item is added) appends none.
    std::string label = entry.is_object() ? mc::raw_text(entry.value("display_name", Json())) : "";
    if (label.empty()) label = "未命名";
    const std::string verification = entry.is_object() ? mc::raw_text(entry.value("verification", Json())) : "";
    if (verification == "missing") label += "（已失效/未找到）";
    if (verification == "pending") label += "（待验证）";
    auto* button = new QPushButton(qs(label + " \u00d7"), frame);
    button->setObjectName("match_scope_tag");
    // mode and identity are captured by value, so a click removes the item as it was drawn, even
    // if the selection has changed since then.
    QObject::connect(button, &QPushButton::clicked, frame, [&app, mode, identity] {
      run_guarded("App._remove_match_scope_item", [&] { _remove_match_scope_item(app, mode, identity); },
                  app.error_reporter());
    });
    grid_of(frame)->addWidget(button, i / columns, i % columns, Qt::AlignLeft);
    button->setContentsMargins(0, 0, 5, 2);
    button->show();
    ++i;
  }
}

// Rebuilds the list without every entry of that identity, so duplicates go together; an identity
// that is not present leaves the list unchanged but the tags are still redrawn.
void _remove_match_scope_item(App& app, const std::string& mode, const std::string& identity) {
  RulesPanelState& ui = *app.rules_ui;
  Json kept = Json::array();
  for (const auto& entry : selection(ui, mode))
    if (mc::item_identity(mode, entry) != identity) kept.push_back(entry);
  ui.match_scope_selections[mode] = kept;
  _render_match_scope_tags(app);
}

// Returns empty text unless the catalog is marked stale. The age shown is the larger of the stored
// stale age and the time since fetched_at, so it grows while the panel stays open. For example,
// stale_age 30 with a fetch 95.6 s ago gives "；使用约95秒前缓存".
std::string _match_scope_cache_status_suffix(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  if (!ui.match_scope_catalog_stale_age) return "";
  double age = *ui.match_scope_catalog_stale_age;
  if (ui.match_scope_catalog_fetched_at && *ui.match_scope_catalog_fetched_at != 0.0)
    age = std::max(age, match_scope_wall_seconds() - *ui.match_scope_catalog_fetched_at);
  return "；使用约" + std::to_string(std::max(0LL, static_cast<long long>(std::trunc(age)))) + "秒前缓存";
}

// With no catalog the league list is empty. The typed text is read before clear() and put back
// with setEditText, so rebuilding the list never wipes what the user is typing, and index -1 keeps
// any row from looking chosen.
void _populate_match_scope_league_filter(App& app, const std::string& query) {
  RulesPanelState& ui = *app.rules_ui;
  ui.match_scope_match_league_items =
      ui.match_scope_catalog.is_null() ? Json::array() : mc::search_catalog(ui.match_scope_catalog, mc::MODE_LEAGUE, query);
  if (!ui.match_scope_match_league_combo) return;
  const QString text = ui.match_scope_match_league_combo->currentText();
  ui.match_scope_match_league_combo->clear();
  for (const auto& item : ui.match_scope_match_league_items)
    ui.match_scope_match_league_combo->addItem(qs(mc::raw_text(item.value("display_name", Json()))));
  ui.match_scope_match_league_combo->setCurrentIndex(-1);
  ui.match_scope_match_league_combo->setEditText(text);
}

void _match_scope_match_league_search(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  // If the typed text differs from the chosen league's name, the chosen league is forgotten, and
  // match results stay empty until a league is picked again.
  const std::string typed = ui.match_scope_match_league_combo ? to_std(ui.match_scope_match_league_combo->currentText()) : "";
  if (ui.match_scope_match_league_item.is_object() &&
      typed != mc::raw_text(ui.match_scope_match_league_item.value("display_name", Json())))
    ui.match_scope_match_league_item = Json();
  _populate_match_scope_league_filter(app, typed);
  _match_scope_filter_results(app);
}

void _match_scope_match_league_selected(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  QComboBox* combo = ui.match_scope_match_league_combo;
  int index = combo ? combo->currentIndex() : -1;
  // A row index counts only when the combo's text still equals that row's text; edited text means
  // no league is chosen. The index is also bounded by the item list, so a stale index is rejected.
  if (combo && index >= 0 && combo->itemText(index) != combo->currentText()) index = -1;
  if (index >= 0 && index < static_cast<int>(ui.match_scope_match_league_items.size())) {
    ui.match_scope_match_league_item = ui.match_scope_match_league_items[index];
    combo->setEditText(qs(mc::raw_text(ui.match_scope_match_league_item.value("display_name", Json()))));
  } else {
    ui.match_scope_match_league_item = Json();
  }
  _match_scope_filter_results(app);
}

void _match_scope_filter_results(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  const std::string mode = ui.match_scope_mode_var;
  // Team mode, unknown modes, all mode and a missing catalog each leave the result list empty
  // without changing the status.
  if (!is_selector_mode(mode) || mode == mc::MODE_ALL || ui.match_scope_catalog.is_null()) {
    empty_results(ui);
    return;
  }
  // The search runs on a copy, so narrowing the copy's "match" list to one league never alters the
  // stored catalog.
  Json catalog = ui.match_scope_catalog;
  if (mode == mc::MODE_MATCH) {
    if (!ui.match_scope_match_league_item.is_object() || ui.match_scope_match_league_item.empty()) {
      empty_results(ui);
      set_status(ui, "请先选择联赛，再选择对应比赛");
      return;
    }
    catalog["match"] = mc::filter_matches_by_league(catalog.value("match", Json::array()), ui.match_scope_match_league_item);
  }
  const std::string query = ui.match_scope_search_entry ? to_std(ui.match_scope_search_entry->text()) : "";
  ui.match_scope_result_items = mc::search_catalog(catalog, mode, query);
  if (ui.match_scope_result_combo) {
    ui.match_scope_result_combo->clear();
    for (const auto& item : ui.match_scope_result_items) {
      // A result row shows result_text when present and falls back to display_name otherwise.
      std::string row = mc::raw_text(item.value("result_text", Json()));
      if (row.empty()) row = mc::raw_text(item.value("display_name", Json()));
      ui.match_scope_result_combo->addItem(qs(row));
    }
    ui.match_scope_result_combo->setCurrentIndex(-1);
  }
  set_status(ui, "找到 " + std::to_string(ui.match_scope_result_items.size()) + " 项；选择后会加入下方标签" +
                     _match_scope_cache_status_suffix(app));
}

void _match_scope_add_selected_result(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  const std::string mode = ui.match_scope_mode_var;
  // Only league and match selections can grow. A duplicate identity is not added again, but the
  // combo is still reset and the tags redrawn.
  if (mode != mc::MODE_LEAGUE && mode != mc::MODE_MATCH) return;
  const int index = ui.match_scope_result_combo ? ui.match_scope_result_combo->currentIndex() : -1;
  if (index < 0 || index >= static_cast<int>(ui.match_scope_result_items.size())) return;
  Json item = ui.match_scope_result_items[index];
  const std::string identity = mc::item_identity(mode, item);
  Json& list = selection(ui, mode);
  const bool known = std::any_of(list.begin(), list.end(),
                                 [&](const Json& entry) { return mc::item_identity(mode, entry) == identity; });
  if (!known) {
    item["verification"] = "ok";
    list.push_back(item);
  }
  ui.match_scope_result_combo->setCurrentIndex(-1);
  _render_match_scope_tags(app);
}

// Serializes whatever mode_var holds, including team and all, with that mode's stored list.
Json _active_match_scope(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  const std::string mode = ui.match_scope_mode_var;
  return mc::serialize_scope(Json(mode), selection(ui, mode));
}

std::pair<Json, std::vector<std::string>> _validated_active_match_scope(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  Json scope = _active_match_scope(app);
  const std::string mode = mc::raw_text(scope.value("mode", Json()));
  // Team and unknown modes return an error without consulting the catalog. If validate_scope
  // reports errors, its resolved scope is returned and the selection is left untouched.
  if (mode == mc::MODE_TEAM) return {scope, {mc::LEGACY_TEAM_SCOPE_MESSAGE}};
  if (!is_selector_mode(mode)) return {scope, {"请选择有效的比赛范围。"}};
  auto [resolved, errors] = mc::validate_scope(scope, ui.match_scope_catalog);
  if (!errors.empty()) return {resolved, errors};
  // Only a clean validation stores the resolved items, under the mode the resolved scope names, so
  // the tags then show the reconciled items.
  ui.match_scope_selections[mc::raw_text(resolved.value("mode", Json()))] = resolved.value("items", Json::array());
  _render_match_scope_tags(app);
  return {resolved, {}};
}

}  // namespace qiv_pc_control
