/*
 * Manages the rule input box and its placeholder, which is real grey text tracked by
 * RulesPanelState::_rule_input_placeholder_visible. Callers read the box through _rule_input_text,
 * which never returns the placeholder. They write it through _set_rule_input_text, which restores
 * the normal foreground and shows the placeholder for an empty value. bind_rule_input hides the
 * placeholder on focus-in or key press and shows it again on focus-out, without consuming the
 * event.
 */
#include "qiv_pc_control/rules_panel/rule_input.hpp"

#include <QTextEdit>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace {

// Null before the panel is built; every function below returns early in that case.
QTextEdit* input_of(App& app) { return app.rules_ui ? app.rules_ui->input_box.data() : nullptr; }

// Empties the box so that what is typed next carries no format of the old text.
void clear_box(QTextEdit* box) {
  box->clear();
  box->setCurrentCharFormat(QTextCharFormat());
}

}  // namespace

std::string _rule_input_text(App& app) {
  QTextEdit* box = input_of(app);
  if (!box) return {};
  const std::string text = qiv::text::strip(box->toPlainText().toStdString());
  // Text equal to the placeholder sentence reads as empty even while the flag is off, for example
  // when the user typed it.
  if (app.rules_ui->_rule_input_placeholder_visible || text == RULE_INPUT_PLACEHOLDER) return {};
  return text;
}

void _set_rule_input_text(App& app, const std::string& value) {
  QTextEdit* box = input_of(app);
  if (!box) return;
  app.rules_ui->_rule_input_placeholder_visible = false;
  // The normal foreground is restored before the new text goes in, so the value does not appear
  // grey.
  set_text_foreground(box, app.rules_ui->_rule_input_normal_foreground);
  clear_box(box);
  if (!value.empty()) {
    box->insertPlainText(qs(value));
    box->moveCursor(QTextCursor::Start);
  } else {
    _show_rule_input_placeholder(app);
  }
}

void _hide_rule_input_placeholder(App& app) {
  QTextEdit* box = input_of(app);
  if (!box || !app.rules_ui->_rule_input_placeholder_visible) return;
  clear_box(box);
  set_text_foreground(box, app.rules_ui->_rule_input_normal_foreground);
  app.rules_ui->_rule_input_placeholder_visible = false;
}

void _show_rule_input_placeholder(App& app) {
  QTextEdit* box = input_of(app);
  if (!box) return;
  const std::string text = qiv::text::strip(box->toPlainText().toStdString());
  // Real text stays. The flag and foreground are only brought back to normal in case they were out
  // of step.
  if (!text.empty() && text != RULE_INPUT_PLACEHOLDER) {
    app.rules_ui->_rule_input_placeholder_visible = false;
    set_text_foreground(box, app.rules_ui->_rule_input_normal_foreground);
    return;
  }
  clear_box(box);
  box->insertPlainText(qs(RULE_INPUT_PLACEHOLDER));
  box->moveCursor(QTextCursor::Start);
  // The grey foreground is set after the insert and only for this branch; typing clears it again
  // through _hide_rule_input_placeholder.
  set_text_foreground(box, RULE_INPUT_PLACEHOLDER_FOREGROUND);
  app.rules_ui->_rule_input_placeholder_visible = true;
}

void bind_rule_input(App& app) {
  QTextEdit* box = input_of(app);
  // The panel must already exist here, since app.rules_ui is dereferenced; the hook belongs to its
  // hooks list.
  app.rules_ui->hooks.push_back(std::make_unique<EventHook>(box, [&app](QObject*, QEvent* e) {
    const auto type = e->type();
    if (type == QEvent::FocusIn || type == QEvent::KeyPress) {
      run_guarded("App._hide_rule_input_placeholder", [&] { _hide_rule_input_placeholder(app); }, app.error_reporter());
    } else if (type == QEvent::FocusOut) {
      run_guarded("App._show_rule_input_placeholder", [&] { _show_rule_input_placeholder(app); }, app.error_reporter());
    }
    return false;  // the box handles the event as usual
  }));
}

}  // namespace qiv_pc_control
