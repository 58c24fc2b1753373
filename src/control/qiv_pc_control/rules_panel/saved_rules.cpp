/*
 * Lists the saved rules from the rules document and deletes the selected one. refresh_rules reads
 * the document, keeps its rules array in App::current_rules and shows numbered rows, so row i
 * stands for current_rules[i]. delete_rule uses that mapping, finds the same rule again in a fresh
 * read by id or by equal content, and asks before deleting. It then erases the rule under the
 * document mutex. Button handlers wrap the work so that errors are logged and shown in a box.
 */
#include "qiv_pc_control/rules_panel/saved_rules.hpp"

#include <QListWidget>
#include <mutex>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/scrollbars.hpp"
#include "qiv_pc_control/rules_panel/validation_badge.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "util/json_value.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_control {

using qiv::Json;

namespace {

std::string rule_name(const Json& rule) {
  const Json* name = qiv::json::find_member(rule, "name");
  if (!name || name->is_null()) return "未命名";
  // A missing or null name shows as 未命名; any other value goes through text_form.
  return qiv::text_form(*name);
}

// Any false value disables a rule; a missing flag leaves it enabled.
bool rule_enabled(const Json& rule) {
  const Json* enabled = qiv::json::find_member(rule, "enabled");
  if (!enabled) return true;
  return qiv::json::is_set(*enabled);
}

Json rules_of(const Json& doc) {
  const Json* rules = qiv::json::find_member(doc, "rules");
  return rules && rules->is_array() ? *rules : Json::array();
}

// Runs a button's work; an error is logged and shown in a box.
void with_error_box(App& app, const char* where, const char* title, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    app.report_callback_error(where, e);
    if (app.prompts.show_error) app.prompts.show_error(app.root, title, user_message(e));
  }
}

}  // namespace

std::string rule_row_text(size_t number, const Json& rule) {
  // For example number 3 with an enabled rule named A gives "3. ✅ A"; a disabled one shows ⏸.
  return std::to_string(number) + ". " + (rule_enabled(rule) ? "✅" : "⏸") + " " + rule_name(rule);
}

std::string rules_count_text(size_t count) { return "已保存：" + std::to_string(count) + " 条"; }

void refresh_rules(App& app) {
  RulesPanelState* ui = app.rules_ui.get();
  // The list is emptied before the read, so a throwing load_doc leaves it empty.
  if (ui && ui->listbox) ui->listbox->clear();
  const Json rules = rules_of(load_doc());
  // current_rules is updated even when no panel exists.
  app.current_rules = rules;
  if (!ui) return;
  if (ui->rules_count_label) ui->rules_count_label->setText(qs(rules_count_text(rules.size())));
  if (ui->listbox) {
    // The placeholder row has no entry in current_rules, so delete_rule ignores it.
    if (rules.empty()) ui->listbox->addItem(qs(NO_SAVED_RULES_ROW));
    for (size_t i = 0; i < rules.size(); ++i) ui->listbox->addItem(qs(rule_row_text(i + 1, rules[i])));
  }
  // The zero delay runs the scrollbar check from the event loop, after the new rows are laid out.
  app._schedule_root_after(0, [&app] { _sync_rules_scrollbar_visibility(app); }, true,
                           "App._sync_rules_scrollbar_visibility");
}

std::optional<size_t> find_drawn_rule(const Json& rules, const Json& drawn) {
  const Json* id = qiv::json::find_member(drawn, "id");
  // With a non-null id, only rules with an equal id are candidates and a single one is returned
  // directly. Otherwise the first candidate equal to the drawn rule as a whole wins, for example
  // the right copy when two rules share id 7.
  const bool by_id = id && !id->is_null();
  std::vector<size_t> candidates;
  for (size_t i = 0; i < rules.size(); ++i) {
    const Json* other = qiv::json::find_member(rules[i], "id");
    if (!by_id || (other && *other == *id)) candidates.push_back(i);
  }
  if (by_id && candidates.size() == 1) return candidates.front();
  for (size_t i : candidates)
    if (rules[i] == drawn) return i;
  return std::nullopt;
}

void delete_rule(App& app) {
  RulesPanelState* ui = app.rules_ui.get();
  if (!ui || !ui->listbox) return;
  const QList<QListWidgetItem*> selected = ui->listbox->selectedItems();
  if (selected.isEmpty()) {
    auto& warn = app.prompts.show_warning ? app.prompts.show_warning : app.prompts.show_error;
    if (warn) warn(app.root, "未选择", "先选择一条规则。");
    return;
  }
  // With several rows selected, the lowest row is the one deleted.
  int idx = ui->listbox->count();
  for (QListWidgetItem* item : selected) idx = std::min(idx, ui->listbox->row(item));
  // The placeholder row, or a row beyond the rules listed: nothing to delete.
  if (idx < 0 || static_cast<size_t>(idx) >= app.current_rules.size()) return;
  const Json drawn = app.current_rules[static_cast<size_t>(idx)];

  // A rule no longer in the document is not asked about; the list is reloaded instead.
  const std::optional<size_t> asked = find_drawn_rule(rules_of(load_doc()), drawn);
  if (!asked) {
    refresh_rules(app);
    return;
  }
  const std::string name = rule_name(rules_of(load_doc())[*asked]);
  // Without an ask_yes_no prompt nothing is deleted.
  if (!app.prompts.ask_yes_no || !app.prompts.ask_yes_no(app.root, "确认删除", "确定删除：\n" + name)) return;

  {
    // The document may have changed while the question was open: find the rule again
    // in what is on disk now, and write nothing when it is gone.
    std::lock_guard<std::recursive_mutex> lock(rules_document_mutex());
    Json doc = load_doc();
    const std::optional<size_t> at = find_drawn_rule(doc["rules"], drawn);
    if (at) {
      doc["rules"].erase(static_cast<Json::size_type>(*at));
      save_doc(doc);
    }
  }
  // The list is reloaded whether or not the rule was still there to erase.
  refresh_rules(app);
}

void clear_input(App& app) {
  _set_rule_input_text(app, "");
  if (app.rules_ui && app.rules_ui->preview) app.rules_ui->preview->clear();
  // The parsed rule is dropped, so saving needs a new parse, and the badge goes back to neutral.
  app.parsed_rule = nullptr;
  _set_rule_validation_status(app, "尚未解析", "neutral");
}

void refresh_rules_clicked(App& app) {
  with_error_box(app, "App.refresh_rules", "规则列表刷新失败", [&] { app.refresh_rules(); });
}

void delete_rule_clicked(App& app) {
  with_error_box(app, "App.delete_rule", "删除规则失败", [&] { delete_rule(app); });
}

}  // namespace qiv_pc_control
