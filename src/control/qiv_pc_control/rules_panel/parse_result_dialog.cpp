/*
 * Builds and drives the parse-result window. parse_rule_with_dialog settles a match scope, stops
 * on scope problems, parses the input and shows the result. _show_rule_parse_result_dialog
 * replaces any open result window with a new one holding a header, a badge for whether the rule
 * holds, the preview text joined with the scope, and save and close buttons. Its widgets go into
 * RulesPanelState, so later code reaches the newest window. Save calls save_rule with the scope
 * captured at opening; save, close, Escape and the close request all end in close_panel_dialog.
 */
#include "qiv_pc_control/rules_panel/parse_result_dialog.hpp"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_panel/confirmation_text.hpp"
#include "qiv_pc_control/rules_panel/local_parse.hpp"
#include "qiv_pc_control/rules_panel/panel_dialog.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/rule_save.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "qiv_pc_control/theme.hpp"
#include "qiv_match_catalog/scope_record.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

using qiv::Json;

namespace {

// Turns the string_view colour constants into std::string so they can be joined with +.
std::string s(std::string_view v) { return std::string(v); }

void style_dialog_button(QPushButton* button, bool save) {
  const std::string name = to_std(button->objectName());
  const std::string look =
      save ? "background-color: " + s(UI_GOLD_BRIGHT) + "; color: #17130B; border: 1px solid " + s(UI_GOLD_BRIGHT) +
                 "; padding: 7px; font-size: 10pt; font-weight: bold; }" + " QPushButton#" + name +
                 ":pressed { background-color: " + s(UI_GOLD) + "; } QPushButton#" + name +
                 ":disabled { color: #AAA28F; }"
           : "background-color: " + s(UI_SURFACE_RAISED) + "; color: " + s(UI_TEXT) + "; border: 1px solid " +
                 s(UI_GOLD_BORDER) + "; padding: 6px; font-size: 10pt; font-weight: bold; }" + " QPushButton#" + name +
                 ":pressed { background-color: #292720; }";
  // Scoping each rule by object name keeps the style off every other button in the window.
  button->setStyleSheet(qs("QPushButton#" + name + " { " + look));
  button->setCursor(Qt::PointingHandCursor);
}

// The header: the emblem (or "◆"), the title and the subtitle.
QWidget* build_header(QWidget* shell) {
  auto* header = new QWidget(shell);
  header->setObjectName("rule_result_header");
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 12);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);
  QLabel* emblem = plain_label("", header, UI_BACKGROUND, UI_GOLD_BRIGHT, {22, true});
  emblem->setObjectName("rule_result_emblem");
  // When no emblem image loads at 34 px, the label shows the glyph instead.
  if (std::optional<QPixmap> image = load_emblem_image(34)) {
    emblem->setPixmap(*image);
  } else {
    emblem->setText("◆");
  }
  // The emblem spans both rows in column 0, beside the title and subtitle; column 1 takes the
  // spare width.
  grid->addWidget(emblem, 0, 0, 2, 1, Qt::AlignLeft);
  QLabel* title = plain_label("规则解析结果", header, UI_BACKGROUND, UI_GOLD_BRIGHT, {15, true});
  title->setObjectName("rule_result_title");
  grid->addWidget(title, 0, 1);
  QLabel* subtitle = plain_label("请确认程序对规则的完整理解", header, UI_BACKGROUND, UI_MUTED, {9, false});
  subtitle->setObjectName("rule_result_subtitle");
  grid->addWidget(subtitle, 1, 1);
  return header;
}

// The text the dialog shows: the preview's whole text (or a stand-in) behind the scope.
std::string dialog_text(App& app, const std::optional<Json>& selected_scope) {
  // Empty when the panel or its preview does not exist.
  std::string preview = app.rules_ui && app.rules_ui->preview ? to_std(app.rules_ui->preview->toPlainText()) : "";
  preview = qiv::text::strip(preview);
  if (preview.empty()) preview = "暂无详细解析内容。";
  // The parsed rule is passed only when it is a JSON object; otherwise the formatter gets null.
  const Json* rule = app.parsed_rule.is_object() ? &app.parsed_rule : nullptr;
  // With no scope, the formatter gets a null Json.
  return _format_rule_confirmation_content(preview, selected_scope.value_or(Json()), rule);
}

}  // namespace

bool parse_rule_with_dialog(App& app) {
  Json scope;
  std::vector<std::string> problems;
  // With a selector, the scope and its problems come from the selector; without one, the parsed
  // rule's own match_scope is used and checked with validate_scope_for_persist.
  if (has_match_scope_selector(app)) {
    std::tie(scope, problems) = selected_scope_with_problems(app);
  } else {
    const Json* own = app.parsed_rule.is_object() ? qiv::json::find_member(app.parsed_rule, "match_scope") : nullptr;
    // A missing, null or empty match_scope falls back to the all-matches scope.
    scope = own && !own->is_null() && !own->empty() ? *own : all_matches_scope();
    problems = qiv_match_catalog::validate_scope_for_persist(scope);
  }
  // When warn_scope_problems returns true, the function ends here with false, before any parse or
  // dialog.
  if (warn_scope_problems(app, problems)) return false;
  const bool valid = parse_rule(app, scope);
  // The dialog shows for a rule that holds and for one that does not.
  _show_rule_parse_result_dialog(app, valid, scope);
  return valid;
}

void _show_rule_parse_result_dialog(App& app, bool valid, const std::optional<Json>& selected_scope) {
  RulesPanelState& ui = *app.rules_ui;
  // Closing the previous window first leaves the field holding only the newest one.
  close_panel_dialog(ui.rule_result_dialog);  // at most one
  const auto [dialog, shell, grid] =
      make_panel_dialog(app, "rule_result_dialog", "QIV - 规则解析结果", 650, 400, 18, 16);
  ui.rule_result_dialog = dialog;
  grid->setColumnStretch(0, 1);
  // Row 2, the card with the text, takes all spare height.
  grid->setRowStretch(2, 1);
  grid->addWidget(build_header(shell), 0, 0);

  // The badge text and colours depend only on `valid`.
  ui.rule_result_status_label = valid ? plain_label("规则成立", shell, "#17251d", RULE_SUCCESS_FOREGROUND, {11, true}, 10, 7)
                                      : plain_label("规则不成立", shell, "#2a191a", RULE_WARNING_FOREGROUND, {11, true}, 10, 7);
  ui.rule_result_status_label->setObjectName("rule_result_status_label");
  auto* status_row = new QWidget(shell);
  auto* status_layout = new QVBoxLayout(status_row);
  status_layout->setContentsMargins(0, 0, 0, 10);
  status_layout->addWidget(ui.rule_result_status_label);
  grid->addWidget(status_row, 1, 0);

  QFrame* card = bordered_frame(shell, UI_SURFACE, 10, 9, "rule_result_card");
  auto* card_grid = static_cast<QGridLayout*>(card->layout());
  card_grid->setColumnStretch(0, 1);
  card_grid->setRowStretch(1, 1);
  card_grid->setVerticalSpacing(7);
  QLabel* heading = plain_label("我理解为", card, UI_SURFACE, UI_GOLD_BRIGHT, {10, true});
  heading->setObjectName("rule_result_heading");
  card_grid->addWidget(heading, 0, 0, 1, 2);
  ui.rule_result_text = new QTextEdit(card);
  ui.rule_result_text->setObjectName("rule_result_text");
  ui.rule_result_text->setAcceptRichText(false);
  ui.rule_result_text->setWordWrapMode(QTextOption::WordWrap);
  style_text_box(ui.rule_result_text, UI_TEXT, {10, false}, 10, 9);
  // The text's own scrollbar is hidden, and the separate rule_result_scrollbar beside it stands in
  // its place.
  ui.rule_result_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  card_grid->addWidget(ui.rule_result_text, 1, 0);
  ui.rule_result_scrollbar = new QScrollBar(Qt::Vertical, card);
  ui.rule_result_scrollbar->setObjectName("rule_result_scrollbar");
  QScrollBar* inner = ui.rule_result_text->verticalScrollBar();
  // Range and value flow from the hidden scrollbar to the visible one, and drags flow back. The
  // loop stops because setValue emits valueChanged only when the value changes.
  QObject::connect(inner, &QScrollBar::rangeChanged, ui.rule_result_scrollbar, &QScrollBar::setRange);
  QObject::connect(inner, &QScrollBar::valueChanged, ui.rule_result_scrollbar, &QScrollBar::setValue);
  QObject::connect(ui.rule_result_scrollbar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  card_grid->addWidget(ui.rule_result_scrollbar, 1, 1);
  grid->addWidget(card, 2, 0);

  ui.rule_result_text->setPlainText(qs(dialog_text(app, selected_scope)));
  // The text is filled first and only then made read-only, so the user can select it but not edit
  // it.
  ui.rule_result_text->setReadOnly(true);

  auto* footer = new QWidget(shell);
  auto* footer_grid = new QGridLayout(footer);
  footer_grid->setContentsMargins(0, 14, 0, 0);
  footer_grid->setHorizontalSpacing(12);
  footer_grid->setColumnStretch(0, 1);
  footer_grid->setColumnStretch(1, 1);
  ui.rule_result_save_button = new QPushButton("保存规则", footer);
  ui.rule_result_save_button->setObjectName("rule_result_save_button");
  style_dialog_button(ui.rule_result_save_button, true);
  // Saving is possible only for a rule that holds.
  ui.rule_result_save_button->setEnabled(valid);
  footer_grid->addWidget(ui.rule_result_save_button, 0, 0);
  ui.rule_result_close_button = new QPushButton("关闭", footer);
  ui.rule_result_close_button->setObjectName("rule_result_close_button");
  style_dialog_button(ui.rule_result_close_button, false);
  footer_grid->addWidget(ui.rule_result_close_button, 0, 1);
  grid->addWidget(footer, 3, 0);

  // The save uses the scope captured now, whatever the selector shows later.
  const std::optional<Json> captured = selected_scope;
  // The lambda holds its own copy of the scope, while `app` is held by reference and must outlive
  // the dialog.
  QObject::connect(ui.rule_result_save_button, &QPushButton::clicked, [&app, captured] {
    run_guarded("App._save_rule_from_parse_dialog", [&] { _save_rule_from_parse_dialog(app, captured); },
                app.error_reporter());
  });
  QObject::connect(ui.rule_result_close_button, &QPushButton::clicked, [&app] {
    run_guarded("App._close_rule_parse_result_dialog", [&] { _close_rule_parse_result_dialog(app); },
                app.error_reporter());
  });
  // The window's close request and Escape take the same path as the close button.
  close_dialog_on_request(app, dialog, "App._close_rule_parse_result_dialog",
                          [](App& a) { _close_rule_parse_result_dialog(a); });
  // The dialog opens modal and this call returns at once, so the function ends while the window
  // stays open.
  open_centred(app, dialog, RULE_RESULT_WIDTH, RULE_RESULT_HEIGHT);
  // Initial focus goes to the close button rather than to save.
  ui.rule_result_close_button->setFocus(Qt::OtherFocusReason);
}

void _close_rule_parse_result_dialog(App& app) {
  // Nothing is closed when the panel does not exist.
  if (app.rules_ui) close_panel_dialog(app.rules_ui->rule_result_dialog);
}

bool _save_rule_from_parse_dialog(App& app, const std::optional<Json>& captured_scope) {
  const bool saved = save_rule(app, captured_scope, "parse");
  // A failed save leaves the window open with its result still shown.
  if (saved) _close_rule_parse_result_dialog(app);
  return saved;
}

}  // namespace qiv_pc_control
