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
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace {

std::string s(std::string_view v) { return std::string(v); }

QLabel* plain_label(const std::string& text, QWidget* parent, std::string_view background, std::string_view foreground,
                    FontSpec font, int padx = 0, int pady = 0) {
  auto* label = new QLabel(qs(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  style_label(label, background, foreground, font, padx, pady);
  return label;
}

// A frame with a 1-pixel gold border and inner padding.
QFrame* bordered_frame(QWidget* parent, std::string_view background, int padx, int pady, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setStyleSheet(qs("QFrame#" + s(name) + " { background-color: " + s(background) + "; border: 1px solid " +
                          s(UI_GOLD_BORDER) + "; }"));
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(padx + 1, pady + 1, padx + 1, pady + 1);
  grid->setSpacing(0);
  return frame;
}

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
  column->addStretch(1);
  area->setWidget(cards);
  return area;
}

}  // namespace

std::pair<int, int> rule_examples_position(int rx, int ry, int rw, int rh, const WorkArea& a) {
  rw = std::max(1, rw);
  rh = std::max(1, rh);
  int x = rx + std::max(0, (rw - RULE_EXAMPLES_WIDTH) / 2);
  int y = ry + std::max(0, (rh - RULE_EXAMPLES_HEIGHT) / 2);
  x = std::min(std::max(x, a.left), std::max(a.left, a.right - RULE_EXAMPLES_WIDTH));
  y = std::min(std::max(y, a.top), std::max(a.top, a.bottom - RULE_EXAMPLES_HEIGHT));
  return {x, y};
}

QDialog* show_rule_examples(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  if (QDialog* open = ui.rule_examples_dialog) {
    open->raise();
    open->activateWindow();
    open->setFocus(Qt::ActiveWindowFocusReason);
    return open;
  }

  auto* dialog = new QDialog(app.root);
  dialog->setObjectName("rule_examples_dialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setWindowTitle(RULE_EXAMPLES_TITLE);
  dialog->setStyleSheet(qs("QDialog#rule_examples_dialog { background-color: " + s(UI_BACKGROUND) + "; }"));
  dialog->setMinimumSize(680, 480);
  dialog->setSizeGripEnabled(true);
  apply_window_icon(dialog);
  ui.rule_examples_dialog = dialog;

  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(1, 1, 1, 1);
  QFrame* shell = bordered_frame(dialog, UI_BACKGROUND, 16, 14, "rule_examples_shell");
  outer->addWidget(shell);
  auto* grid = static_cast<QGridLayout*>(shell->layout());
  grid->setColumnStretch(0, 1);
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
  auto* hook = new EventHook(dialog, [&app](QObject*, QEvent* e) {
    const bool escape = e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
    if (e->type() != QEvent::Close && !escape) return false;
    e->ignore();
    run_guarded("App._close_rule_examples_dialog", [&] { _close_rule_examples_dialog(app); }, app.error_reporter());
    return true;
  });
  hook->setParent(dialog);  // goes with the window

  const QPoint origin = app.root->mapToGlobal(QPoint(0, 0));
  const auto [x, y] = rule_examples_position(origin.x(), origin.y(), app.root->width(), app.root->height(),
                                             _active_work_area(app.root));
  dialog->resize(RULE_EXAMPLES_WIDTH, RULE_EXAMPLES_HEIGHT);
  dialog->move(x, y);
  dialog->open();  // modal, and returns at once
  close->setFocus(Qt::OtherFocusReason);
  return dialog;
}

void _use_rule_example(App& app, const std::string& rule_text) {
  _set_rule_input_text(app, qiv::text::strip(rule_text));
  if (app.rules_ui && app.rules_ui->input_box) app.rules_ui->input_box->setFocus(Qt::OtherFocusReason);
  _close_rule_examples_dialog(app);
}

void _close_rule_examples_dialog(App& app) {
  if (!app.rules_ui) return;
  QPointer<QDialog> dialog = app.rules_ui->rule_examples_dialog;
  if (!dialog) return;
  dialog->hide();  // ends its modality
  dialog->deleteLater();
  if (app.rules_ui->rule_examples_dialog == dialog) app.rules_ui->rule_examples_dialog = nullptr;
}

}  // namespace qiv_pc_control
