/*
 * Fills the panel's examples box from the category box's text; with no category box the category
 * is empty, which filtered_rule_examples reads as all examples.
 */
#include <QScrollBar>
#include <QTextEdit>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_panel/examples.hpp"
#include "qiv_pc_control/rules_panel/examples_data.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"

namespace qiv_pc_control {

void _refresh_rule_examples(App& app) {
  RulesPanelState* ui = app.rules_ui.get();
  if (!ui || !ui->examples_box) return;
  const std::string category = ui->rule_example_filter_combo ? to_std(ui->rule_example_filter_combo->currentText()) : "";
  ui->examples_box->setPlainText(qs(filtered_rule_examples(category)));
  ui->examples_box->setReadOnly(true);
  // Both the cursor and the scroll bar go back to the top, so a new category never opens part-way
  // down.
  ui->examples_box->moveCursor(QTextCursor::Start);
  ui->examples_box->verticalScrollBar()->setValue(0);
}

}  // namespace qiv_pc_control
