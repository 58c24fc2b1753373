/*
 * Runs the local V4 parser over the rule input and writes its outcome into the preview, the
 * validation badge and App::parsed_rule. parsed_rule is cleared before every parse and set again
 * only when the parser reports no errors. The scope comes from the caller, else from the selector
 * when the rules panel exists. Without a panel, the scope helpers give the all-matches scope.
 * load_selected_rule leads into parse_rule by first restoring a saved rule's sentence and scope.
 */
#include "qiv_pc_control/rules_panel/local_parse.hpp"

#include <QListWidget>
#include <QTextEdit>

#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_panel/build.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/scope_selector.hpp"
#include "qiv_pc_control/rules_panel/scrollbars.hpp"
#include "qiv_pc_control/rules_panel/validation_badge.hpp"
#include "qiv_rule_parser_v4/explain.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

using qiv::Json;

namespace {

// Appends one preview block: the heading, then each item as a "- " line.
void append_lines(App& app, const std::string& heading, const std::vector<std::string>& items) {
  std::string text = heading + "\n";
  for (const std::string& item : items) text += "- " + item + "\n";
  preview_append(app, text);
}

}  // namespace

bool has_match_scope_selector(const App& app) { return app.rules_ui != nullptr; }

Json all_matches_scope() { return qiv_match_catalog::serialize_scope(qiv_match_catalog::MODE_ALL, Json::array()); }

std::pair<Json, std::vector<std::string>> selected_scope_with_problems(App& app) {
  // With a panel this returns the selector's validated scope and its problems; without one, all
  // matches and no problems.
  if (has_match_scope_selector(app)) return _validated_active_match_scope(app);
  return {all_matches_scope(), {}};
}

bool warn_scope_problems(App& app, const std::vector<std::string>& problems) {
  if (problems.empty()) return false;
  std::vector<std::string> lines;
  for (const std::string& p : problems) lines.push_back("- " + p);
  // With no show_warning prompt installed, nothing is shown, yet true is still returned because
  // problems exist.
  if (app.prompts.show_warning) app.prompts.show_warning(app.root, "比赛范围未完成", qiv::text::join(lines, "\n"));
  return true;
}

bool parse_rule(App& app, const std::optional<Json>& selected_scope) {
  const std::string text = _rule_input_text(app);
  std::optional<Json> scope = selected_scope;
  // Here the selector's scope is the active one, unvalidated. Callers that need a validated scope
  // pass it in.
  if (!scope && has_match_scope_selector(app)) scope = _active_match_scope(app);
  const qiv_rule_parser_v4::RuleTextParseResult result =
      qiv_rule_parser_v4::parse_rule_text(text, scope ? &*scope : nullptr);

  if (app.rules_ui && app.rules_ui->preview) app.rules_ui->preview->clear();
  // Cleared before the outcome is known, so a failed parse never leaves an earlier rule available
  // for saving.
  app.parsed_rule = nullptr;
  if (!result.errors.empty()) {
    _set_rule_validation_status(app, "✖ 规则不成立，禁止保存", "invalid");
    preview_append(app, "❌ 规则不成立，禁止保存\n\n");
    append_lines(app, "问题：", result.errors);
    if (!result.recognized.empty()) append_lines(app, "\n已识别：", result.recognized);
    if (!result.notes.empty()) append_lines(app, "\n提示：", result.notes);
    return false;
  }
  app.parsed_rule = result.rule;
  _set_rule_validation_status(app, "✔ 规则成立，可保存", "valid");
  preview_append(app, "✅ 规则成立，可保存\n\n" + qiv_rule_parser_v4::human_rule(result.rule) + "\n");
  if (!result.recognized.empty()) append_lines(app, "\n已识别原文：", result.recognized);
  if (!result.notes.empty()) append_lines(app, "\n提示：", result.notes);
  // Only the success path schedules this check, with a delay of 0, so it runs after this call has
  // returned.
  app._schedule_root_after(0, [&app] { _sync_preview_scrollbar_visibility(app); }, true,
                           "App._sync_preview_scrollbar_visibility");
  return true;
}

void load_selected_rule(App& app) {
  if (!app.rules_ui || !app.rules_ui->listbox) return;
  const QList<QListWidgetItem*> selected = app.rules_ui->listbox->selectedItems();
  if (selected.isEmpty()) return;
  // The lowest selected row wins: idx starts at count() and drops to each smaller row. For
  // example, rows 3 and 1 selected give 1.
  int idx = app.rules_ui->listbox->count();
  for (QListWidgetItem* item : selected) idx = std::min(idx, app.rules_ui->listbox->row(item));
  // A row past the end of current_rules, or a current_rules that is not an array, loads nothing.
  if (idx < 0 || !app.current_rules.is_array() || static_cast<size_t>(idx) >= app.current_rules.size()) return;
  const Json rule = app.current_rules[static_cast<size_t>(idx)];
  _set_rule_input_text(app, qiv::json::member_text(rule, "source_text"));
  _restore_match_scope(app, rule);
  // Called without a scope argument, so the scope just restored into the selector is used.
  parse_rule(app);
}

}  // namespace qiv_pc_control
