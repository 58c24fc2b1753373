/*
 * Builds and manages the single examples window. show_rule_examples either brings forward the
 * window recorded in RulesPanelState::rule_examples_dialog, or builds a new panel dialog, records
 * it, and fills it with a heading, a note, a scrolled column of one card per window example, and a
 * close button. Each card's "使用此示例" button hands its rule text to _use_rule_example, which fills
 * the input and closes the window. The close button and the dialog's close request both go through
 * _close_rule_examples_dialog. Every handler runs inside run_guarded with the app's error
 * reporter, so an error is reported instead of escaping the slot.
 */
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_panel/examples.hpp"
#include "qiv_pc_control/rules_panel/examples_data.hpp"
#include "qiv_pc_control/rules_panel/panel_dialog.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace {

// Turns a string_view colour constant into a std::string so it can be concatenated into the style
// sheet.
std::string s(std::string_view v) { return std::string(v); }

// Grid layout of a card: the title and the use button on row 0, a spacer on row 1, the rule text
// across both columns on row 2, another spacer on row 3, and the wrapped explanation across both
// columns on row 4.
QFrame* example_card(App& app, const CustomerRuleExample& example, QWidget* parent) {
  QFrame* card = bordered_frame(parent, UI_SURFACE, 11, 9, "rule_example_card");
  auto* grid = static_cast<QGridLayout*>(card->layout());
  grid->setColumnStretch(0, 1);
  QLabel* title = plain_label(example.title, card, UI_SURFACE, UI_GOLD_BRIGHT, {10, true});
  title->setObjectName("rule_example_title");
  grid->addWidget(title, 0, 0);
  grid->setColumnMinimumWidth(1, 0);
  auto* use = new QPushButton("使用此示例", card);
  use->setObjectName("use_rule_example_button");
  style_button(use, {UI_GOLD_BRIGHT, "#17130B", UI_GOLD, "#17130B", false, 10, 4});
  // The rule text is captured by value. The App is captured by reference, so it must outlive every
  // card's button.
  const std::string text = example.rule_text;
  QObject::connect(use, &QPushButton::clicked, [&app, text] {
    run_guarded("App._use_rule_example", [&] { _use_rule_example(app, text); }, app.error_reporter());
  });
  grid->addWidget(use, 0, 1, Qt::AlignRight);
  QLabel* rule = plain_label(example.rule_text, card, UI_SURFACE_ALT, UI_TEXT, {9, false}, 8, 6);
  rule->setObjectName("rule_example_text");
  grid->addItem(new QSpacerItem(0, 7), 1, 0);
  grid->addWidget(rule, 2, 0, 1, 2);
  grid->addItem(new QSpacerItem(0, 5), 3, 0);
  QLabel* explanation = plain_label(example.explanation, card, UI_SURFACE, UI_MUTED, {9, false});
  explanation->setObjectName("rule_example_explanation");
  explanation->setWordWrap(true);
  // With word wrap on, this cap keeps a long explanation wrapping at 630 pixels instead of
  // widening the card.
  explanation->setMaximumWidth(630);
  grid->addWidget(explanation, 4, 0, 1, 2);
  return card;
}

// Shell row 2: the cards in a scrolled column that follows the window's width.
QScrollArea* example_cards(App& app, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setObjectName("rule_examples_canvas");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* cards = new QWidget;
  cards->setObjectName("rule_example_cards");
  cards->setStyleSheet(qs("QWidget#rule_example_cards { background-color: " + s(UI_BACKGROUND) + "; }"));
  auto* column = new QVBoxLayout(cards);
  column->setContentsMargins(0, 0, 6, 0);
  column->setSpacing(9);
  for (const CustomerRuleExample& example : CUSTOMER_RULE_EXAMPLES()) column->addWidget(example_card(app, example, cards));
  // The trailing stretch keeps the cards packed at the top when together they are shorter than the
  // viewport.
  column->addStretch(1);
  area->setWidget(cards);
  return area;
}

}  // namespace

// Centres the window using its fixed size of 760 by 600, the same size open_centred is given
// below.
std::pair<int, int> rule_examples_position(int rx, int ry, int rw, int rh, const WorkArea& a) {
  return centred_window_position(rx, ry, rw, rh, RULE_EXAMPLES_WIDTH, RULE_EXAMPLES_HEIGHT, a);
}

QDialog* show_rule_examples(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  // At most one window: an existing record is raised, activated, focused and returned, and nothing
  // new is built.
  if (QDialog* open = ui.rule_examples_dialog) {
    open->raise();
    open->activateWindow();
    open->setFocus(Qt::ActiveWindowFocusReason);
    return open;
  }

  const auto [dialog, shell, grid] =
      make_panel_dialog(app, "rule_examples_dialog", RULE_EXAMPLES_TITLE, 680, 480, 16, 14);
  // The record is set as soon as the dialog exists, so _close_rule_examples_dialog and later calls
  // to show_rule_examples find it.
  ui.rule_examples_dialog = dialog;

  grid->setColumnStretch(0, 1);
  // Row 3, the card list, takes all spare height. Rows 0 to 2 hold the heading, a spacer and the
  // note; rows 4 and 5 hold a spacer and the close button.
  grid->setRowStretch(3, 1);
  grid->addWidget(plain_label("规则示例", shell, UI_BACKGROUND, UI_GOLD_BRIGHT, {15, true}), 0, 0);
  grid->addItem(new QSpacerItem(0, 3), 1, 0);
  grid->addWidget(plain_label("比赛范围请在主界面单独选择；套用示例后仍需手动点击“解析规则”。", shell, UI_BACKGROUND,
                              UI_MUTED, {9, false}),
                  2, 0);
  grid->setRowMinimumHeight(2, 0);
  auto* list_box = new QWidget(shell);
  auto* list_layout = new QVBoxLayout(list_box);
  list_layout->setContentsMargins(0, 10, 0, 0);
  list_layout->addWidget(example_cards(app, list_box));
  grid->addWidget(list_box, 3, 0);

  auto* close = new QPushButton("关闭", shell);
  close->setObjectName("close_rule_examples_button");
  style_button(close, {UI_SURFACE_RAISED, UI_TEXT, "#292720", UI_TEXT, true, 18, 5});
  QObject::connect(close, &QPushButton::clicked, [&app] {
    run_guarded("App._close_rule_examples_dialog", [&] { _close_rule_examples_dialog(app); }, app.error_reporter());
  });
  grid->addItem(new QSpacerItem(0, 8), 4, 0);
  grid->addWidget(close, 5, 0, Qt::AlignRight);

  // The close request of the window manager and Escape close it like "关闭".
  close_dialog_on_request(app, dialog, "App._close_rule_examples_dialog",
                          [](App& a) { _close_rule_examples_dialog(a); });
  // The window opens only after every widget and handler is in place. Focus then starts on 关闭.
  open_centred(app, dialog, RULE_EXAMPLES_WIDTH, RULE_EXAMPLES_HEIGHT);
  close->setFocus(Qt::OtherFocusReason);
  return dialog;
}

// Only the input text changes here: the rule is not parsed, which matches the window's note that
// 解析规则 must still be clicked.
void _use_rule_example(App& app, const std::string& rule_text) {
  _set_rule_input_text(app, qiv::text::strip(rule_text));
  if (app.rules_ui && app.rules_ui->input_box) app.rules_ui->input_box->setFocus(Qt::OtherFocusReason);
  _close_rule_examples_dialog(app);
}

void _close_rule_examples_dialog(App& app) {
  // With no rules panel state this does nothing; otherwise close_panel_dialog receives the
  // recorded window pointer.
  if (app.rules_ui) close_panel_dialog(app.rules_ui->rule_examples_dialog);
}

}  // namespace qiv_pc_control
