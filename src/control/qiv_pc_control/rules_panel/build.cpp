/*
 * Builds the rules panel's widgets under a parent widget and wires each control to its handler.
 * build_rules puts a new RulesPanelState in app.rules_ui and lays out a top row, with the scope
 * and status boxes on the left and the examples on the right. The editor and the saved-rules list
 * go in rows 1 and 2 of the parent's grid. Each helper stores its widgets in that state. Click
 * handlers go through guarded so their errors reach the app's error reporter, and key-release and
 * double-click handlers are EventHook objects kept in ui.hooks. The examples refresh, the
 * scope-mode update and the scrollbar linking run only after the widgets they touch exist.
 */
#include "qiv_pc_control/rules_panel/build.hpp"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTextCursor>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_panel/cloud_sync.hpp"
#include "qiv_pc_control/rules_panel/examples.hpp"
#include "qiv_pc_control/rules_panel/examples_data.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/saved_rules.hpp"
#include "qiv_pc_control/rules_panel/scrollbars.hpp"
#include "qiv_pc_control/rules_panel/validation_badge.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"

namespace qiv_pc_control {

namespace {

// Sets the Qt object name and returns the same pointer, so a widget can be created, named and
// stored in one expression.
template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// A control's handler, with its errors reported like every callback's.
std::function<void()> guarded(App& app, const char* where, std::function<void(App&)> handler) {
  // The closure holds `app` by reference and `where` as a raw pointer, so both must outlive the
  // connection; every call site passes a string literal. The handler is moved in, and each run
  // goes through run_guarded with the app's reporter.
  return [&app, where, handler = std::move(handler)] { run_guarded(where, [&] { handler(app); }, app.error_reporter()); };
}

// Calls `handler` on every key release in `widget` (after the widget took the key).
void on_key_release(App& app, QWidget* widget, std::function<void()> handler) {
  // The hook lives in app.rules_ui->hooks, so app.rules_ui must already exist; build_rules creates
  // it first. Returning false lets the widget still process the key, so the handler sees the text
  // after the edit.
  app.rules_ui->hooks.push_back(std::make_unique<EventHook>(widget, [handler = std::move(handler)](QObject*, QEvent* e) {
    if (e->type() == QEvent::KeyRelease) handler();
    return false;
  }));
}

// The width of `chars` average characters of the widget's font, plus padding.
int char_width(QWidget* widget, int chars, int padx) {
  // Polishing first applies the style's font, so the measurement uses the font the widget will
  // actually draw with.
  widget->ensurePolished();
  // For example, a '0' advance of 7 px with chars 9 and padx 6 gives 7*9 + 2*6 + 2 = 77 px.
  return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * chars + 2 * padx + 2;
}

// A muted label; `wrap` breaks long texts at the width the label gets.
QLabel* muted_label(QWidget* parent, const char* name, bool wrap) {
  auto* label = named(new QLabel(parent), name);
  set_style(label, "PanelMuted.TLabel");
  // Plain text keeps texts containing '<' from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

QLabel* panel_label(const QString& text, QWidget* parent, const char* name) {
  auto* label = named(new QLabel(text, parent), name);
  set_style(label, "Panel.TLabel");
  return label;
}

// Fills row 0 of left_summary with the scope box. It holds a radio row for the selector modes, a
// status line, a league and match search with a result list and a refresh button, and an empty
// frame for the picked tags.
void build_scope_box(App& app, RulesPanelState& ui) {
  ui.scope_box = named(labelled_frame("比赛范围", ui.left_summary, 9, 6), "scope_box");
  grid_of(ui.left_summary)->addWidget(ui.scope_box, 0, 0);
  grid_of(ui.left_summary)->setRowMinimumHeight(0, 0);
  QGridLayout* box = grid_of(ui.scope_box);
  box->setColumnStretch(0, 1);

  ui.mode_bar = named(new QWidget(ui.scope_box), "mode_bar");
  set_style(ui.mode_bar, "Panel.TFrame");
  auto* modes = new QHBoxLayout(ui.mode_bar);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->setSpacing(14);
  // The group is exclusive, so checking one mode's radio unchecks the others.
  ui.mode_group = new QButtonGroup(ui.mode_bar);
  // Each radio carries its mode both as the "mode" property and as its key in mode_buttons. Only
  // the radio equal to match_scope_mode_var starts checked.
  for (std::string_view mode : SELECTOR_MODES) {
    auto* radio = new QRadioButton(qs(scope_mode_label(mode)), ui.mode_bar);
    radio->setObjectName(qs("match_scope_mode_" + std::string(mode)));
    radio->setProperty("mode", qs(mode));
    radio->setChecked(mode == ui.match_scope_mode_var);
    ui.mode_group->addButton(radio);
    ui.mode_buttons[std::string(mode)] = radio;
    modes->addWidget(radio);
    // The mode is copied into a std::string so the closure owns its own text.
    const std::string value(mode);
    // A click stores the mode first, then calls match_scope_mode_changed with true; the build-time
    // call passes false.
    QObject::connect(radio, &QRadioButton::clicked, guarded(app, "App._match_scope_mode_changed", [value](App& a) {
                       a.rules_ui->match_scope_mode_var = value;
                       a.parts.match_scope_mode_changed(a, true);
                     }));
  }
  modes->addStretch(1);
  box->addWidget(ui.mode_bar, 0, 0);

  ui.match_scope_status_label = muted_label(ui.scope_box, "match_scope_status_var", true);
  ui.match_scope_status_label->setText("全部比赛无需选择");
  box->addWidget(ui.match_scope_status_label, 1, 0);

  ui.match_scope_search_frame = named(panel_frame(ui.scope_box), "match_scope_search_frame");
  QGridLayout* search = grid_of(ui.match_scope_search_frame);
  search->setColumnStretch(1, 1);
  search->setVerticalSpacing(4);
  ui.match_scope_match_league_label = panel_label("联赛：", ui.match_scope_search_frame, "match_scope_match_league_label");
  search->addWidget(ui.match_scope_match_league_label, 0, 0, Qt::AlignLeft);
  ui.match_scope_match_league_combo = named(new QComboBox(ui.match_scope_search_frame), "match_scope_match_league_combo");
  // The combo is editable so the user can type a league name to search.
  ui.match_scope_match_league_combo->setEditable(true);
  // NoInsert keeps typed text from ever becoming an item of the list.
  ui.match_scope_match_league_combo->setInsertPolicy(QComboBox::NoInsert);
  ui.match_scope_match_league_combo->setMinimumContentsLength(28);
  search->addWidget(ui.match_scope_match_league_combo, 0, 1);
  ui.match_scope_search_label = panel_label("比赛：", ui.match_scope_search_frame, "match_scope_search_label");
  search->addWidget(ui.match_scope_search_label, 1, 0, Qt::AlignLeft);
  ui.match_scope_search_entry = named(new QLineEdit(ui.match_scope_search_frame), "match_scope_search_entry");
  search->addWidget(ui.match_scope_search_entry, 1, 1);
  ui.match_scope_result_combo = named(new QComboBox(ui.match_scope_search_frame), "match_scope_result_combo");
  ui.match_scope_result_combo->setMinimumContentsLength(28);
  search->addWidget(ui.match_scope_result_combo, 2, 0, 1, 2);
  ui.match_scope_refresh_button = named(new QPushButton("刷新数据", ui.match_scope_search_frame), "match_scope_refresh_button");
  // The refresh button spans all three search rows in column 2.
  search->addWidget(ui.match_scope_refresh_button, 0, 2, 3, 1);
  search->setColumnMinimumWidth(2, 0);
  search->setHorizontalSpacing(5);
  box->addWidget(ui.match_scope_search_frame, 2, 0);

  ui.match_scope_tags_frame = named(panel_frame(ui.scope_box), "match_scope_tags_frame");
  box->addWidget(ui.match_scope_tags_frame, 3, 0);
  box->setVerticalSpacing(5);

  QObject::connect(ui.match_scope_refresh_button, &QPushButton::clicked,
                   guarded(app, "App._refresh_match_scope_catalog",
                           [](App& a) { a.parts.refresh_match_scope_catalog(a, true); }));
  QObject::connect(ui.match_scope_match_league_combo, &QComboBox::activated,
                   guarded(app, "App._match_scope_match_league_selected",
                           [](App& a) { a.parts.match_scope_match_league_selected(a); }));
  // Typing searches leagues on each key release, while picking an entry (activated) selects the
  // league; these are two separate handlers.
  on_key_release(app, ui.match_scope_match_league_combo,
                 guarded(app, "App._match_scope_match_league_search",
                         [](App& a) { a.parts.match_scope_match_league_search(a); }));
  // The match result combo is refiltered after every key released in the search entry.
  on_key_release(app, ui.match_scope_search_entry,
                 guarded(app, "App._match_scope_filter_results", [](App& a) { a.parts.match_scope_filter_results(a); }));
  QObject::connect(ui.match_scope_result_combo, &QComboBox::activated,
                   guarded(app, "App._match_scope_add_selected_result",
                           [](App& a) { a.parts.match_scope_add_selected_result(a); }));
}

// Fills row 1 of left_summary: the validation badge in grid row 0, the sync status line in row 1
// and the hidden preview frame in row 2.
void build_status_box(App& app, RulesPanelState& ui) {
  ui.status_box = named(labelled_frame("规则状态", ui.left_summary, 9, 6), "status_box");
  grid_of(ui.left_summary)->addWidget(ui.status_box, 1, 0);
  QGridLayout* box = grid_of(ui.status_box);
  box->setColumnStretch(0, 1);

  ui.rule_validation_label = named(new QLabel(ui.status_box), "rule_validation_label");
  ui.rule_validation_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  box->addWidget(ui.rule_validation_label, 0, 0);
  // The badge gets its neutral start text only once its label exists, since
  // _set_rule_validation_status writes to it.
  _set_rule_validation_status(app, "尚未解析", "neutral");

  ui.preview_frame = named(panel_frame(ui.status_box), "preview_frame");
  grid_of(ui.preview_frame)->setColumnStretch(0, 1);
  grid_of(ui.preview_frame)->setRowStretch(0, 1);
  ui.preview = named(new QTextEdit(ui.preview_frame), "preview");
  ui.preview->setAcceptRichText(false);
  ui.preview->setWordWrapMode(QTextOption::WordWrap);
  style_text_box(ui.preview, UI_TEXT, {9, false}, 6, 5);
  // The height is fixed at three text lines with a 5 px padding.
  ui.preview->setFixedHeight(height_for_lines(ui.preview, 3, 5));
  grid_of(ui.preview_frame)->addWidget(ui.preview, 0, 0);
  ui.preview_scrollbar = named(new QScrollBar(Qt::Vertical, ui.preview_frame), "preview_scrollbar");
  grid_of(ui.preview_frame)->addWidget(ui.preview_scrollbar, 0, 1);
  // The preview's own scrollbar is created but starts hidden.
  ui.preview_scrollbar->hide();
  box->addWidget(ui.preview_frame, 2, 0);
  ui.preview_frame->hide();  // never shown: the parse-result dialog shows its text
  // The panel starts with no parse-result dialog.
  ui.rule_result_dialog = nullptr;

  // The status line between the badge and the hidden preview.
  ui.rule_sync_status_label = muted_label(ui.status_box, "rule_sync_status", true);
  // The start text depends on the cloud switch as read at build time.
  ui.rule_sync_status_label->setText(qs(cloud_rules_enabled() ? SYNC_STATUS_START_ON : SYNC_STATUS_START_OFF));
  box->addWidget(ui.rule_sync_status_label, 1, 0);
  box->setVerticalSpacing(4);
}

// Fills column 1 of first_row with the examples: a filter combo above a read-only, selectable text
// box with an external scrollbar.
void build_examples(App& app, RulesPanelState& ui) {
  ui.examples_side = named(labelled_frame("规则示例（可选中复制）", ui.first_row, 9, 6), "examples_side");
  grid_of(ui.first_row)->addWidget(ui.examples_side, 0, 1);
  QGridLayout* side = grid_of(ui.examples_side);
  side->setColumnStretch(0, 1);
  side->setRowStretch(1, 1);
  side->setVerticalSpacing(5);

  ui.rule_example_filter_combo = named(new QComboBox(ui.examples_side), "rule_example_filter_combo");
  for (std::string_view filter : RULE_EXAMPLE_FILTERS) ui.rule_example_filter_combo->addItem(qs(filter));
  // The panel starts with the "all" filter selected.
  ui.rule_example_filter_combo->setCurrentText(qs(RULE_EXAMPLE_FILTER_ALL));
  ui.rule_example_filter_combo->setMinimumContentsLength(13);
  side->addWidget(ui.rule_example_filter_combo, 0, 0, Qt::AlignRight);
  // Picking a filter rebuilds the examples text through _refresh_rule_examples.
  QObject::connect(ui.rule_example_filter_combo, &QComboBox::activated,
                   guarded(app, "App._refresh_rule_examples", [](App& a) { _refresh_rule_examples(a); }));

  ui.examples_frame = named(panel_frame(ui.examples_side), "examples_frame");
  grid_of(ui.examples_frame)->setColumnStretch(0, 1);
  grid_of(ui.examples_frame)->setRowStretch(0, 1);
  ui.examples_box = named(new QTextEdit(ui.examples_frame), "examples_box");
  ui.examples_box->setAcceptRichText(false);
  ui.examples_box->setWordWrapMode(QTextOption::WordWrap);
  ui.examples_box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  style_text_box(ui.examples_box, RULE_EXAMPLES_FOREGROUND, {9, false}, 7, 5);
  // Eight lines at least, and whatever height the top row has beside the scope column.
  ui.examples_box->setMinimumHeight(height_for_lines(ui.examples_box, 8, 5));
  // The Ignored vertical policy lets the grid give the box any height, so it follows the top row
  // instead of pushing it taller.
  ui.examples_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  // The box's own bar stays hidden, and examples_scrollbar stands in for it.
  ui.examples_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_of(ui.examples_frame)->addWidget(ui.examples_box, 0, 0);
  ui.examples_scrollbar = named(new QScrollBar(Qt::Vertical, ui.examples_frame), "examples_scrollbar");
  grid_of(ui.examples_frame)->addWidget(ui.examples_scrollbar, 0, 1);
  // Always shown; it moves the box's own (hidden) bar and follows it.
  QScrollBar* inner = ui.examples_box->verticalScrollBar();
  // The three connections mirror range and value both ways. QScrollBar::setValue emits
  // valueChanged only when the value really changes, so the pair does not loop.
  QObject::connect(inner, &QScrollBar::rangeChanged, ui.examples_scrollbar, &QScrollBar::setRange);
  QObject::connect(inner, &QScrollBar::valueChanged, ui.examples_scrollbar, &QScrollBar::setValue);
  QObject::connect(ui.examples_scrollbar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  side->addWidget(ui.examples_frame, 1, 0);
}

// Creates a styled push button whose minimum width fits `chars` digit widths plus the look's
// horizontal padding.
QPushButton* action_button(QWidget* parent, const char* text, const char* name, int chars, const ButtonLook& look) {
  auto* button = named(new QPushButton(text, parent), name);
  style_button(button, look);
  button->setMinimumWidth(char_width(button, chars, look.padx));
  return button;
}

// Fills row 1 of the parent's grid with the editor: a button row (TXT switch in the stretching
// column 0, then four actions) above the three-line rule input.
void build_editor(App& app, RulesPanelState& ui, QWidget* parent) {
  ui.editor = named(labelled_frame("规则编辑", parent, 9, 6), "editor");
  grid_of(parent)->addWidget(ui.editor, 1, 0);
  QGridLayout* editor = grid_of(ui.editor);
  editor->setColumnStretch(0, 1);
  editor->setVerticalSpacing(6);

  ui.btns = named(panel_frame(ui.editor), "btns");
  QGridLayout* btns = grid_of(ui.btns);
  btns->setColumnStretch(0, 1);
  btns->setHorizontalSpacing(6);
  ui.rule_examples_button = action_button(ui.btns, "查看示例", "rule_examples_button", 9,
                                          {UI_SURFACE_RAISED, UI_GOLD_BRIGHT, "#292720", UI_GOLD_BRIGHT, true, 6, 4});
  ui.parse_rule_button = action_button(ui.btns, "解析规则", "parse_rule_button", 11,
                                       {UI_GOLD_BRIGHT, "#17130B", UI_GOLD, "#17130B", false, 6, 5});
  ui.clear_rule_button = action_button(ui.btns, "清空输入", "clear_rule_button", 11,
                                       {UI_SURFACE_RAISED, UI_TEXT, "#292720", UI_TEXT, true, 6, 4});
  ui.delete_rule_button = action_button(ui.btns, "删除选中规则", "delete_rule_button", 12,
                                        {UI_DANGER_BG, "#FFDADD", "#57262C", "#FFFFFF", true, 6, 4});
  ui.txt_inbox_checkbutton = named(new QCheckBox("自动读取TXT规则", ui.btns), "txt_inbox_checkbutton");
  ui.txt_inbox_checkbutton->setChecked(app.txt_inbox_enabled_var);
  btns->addWidget(ui.txt_inbox_checkbutton, 0, 0, Qt::AlignLeft);
  btns->addWidget(ui.rule_examples_button, 0, 1);
  btns->addWidget(ui.parse_rule_button, 0, 2);
  btns->addWidget(ui.clear_rule_button, 0, 3);
  btns->addWidget(ui.delete_rule_button, 0, 4);
  editor->addWidget(ui.btns, 0, 0);

  QObject::connect(ui.rule_examples_button, &QPushButton::clicked,
                   guarded(app, "App.show_rule_examples", [](App& a) { show_rule_examples(a); }));
  QObject::connect(ui.parse_rule_button, &QPushButton::clicked,
                   guarded(app, "App.parse_rule_smart", [](App& a) { a.parts.parse_rule_smart(a); }));
  QObject::connect(ui.clear_rule_button, &QPushButton::clicked,
                   guarded(app, "App.clear_input", [](App& a) { clear_input(a); }));
  // The delete and refresh buttons call their handlers directly, without guarded.
  QObject::connect(ui.delete_rule_button, &QPushButton::clicked, [&app] { delete_rule_clicked(app); });
  // The checkbox state is written to txt_inbox_enabled_var before the handler runs, so the handler
  // reads the new state.
  QObject::connect(ui.txt_inbox_checkbutton, &QCheckBox::clicked, [&app](bool checked) {
    app.txt_inbox_enabled_var = checked;
    run_guarded("App._txt_inbox_switch_changed", [&] { app.parts.txt_inbox_switch_changed(app); }, app.error_reporter());
  });

  ui.input_box = named(new QTextEdit(ui.editor), "input_box");
  ui.input_box->setAcceptRichText(false);
  ui.input_box->setWordWrapMode(QTextOption::WordWrap);
  // Tab inserts a tab character in the input instead of moving focus.
  ui.input_box->setTabChangesFocus(false);
  style_text_box(ui.input_box, UI_TEXT, {10, false}, 8, 7);
  ui.input_box->setFixedHeight(height_for_lines(ui.input_box, 3, 7));
  editor->addWidget(ui.input_box, 1, 0);
  // The normal text colour is recorded before the placeholder is shown, because the placeholder
  // changes the foreground.
  ui._rule_input_normal_foreground = text_foreground(ui.input_box);
  ui._rule_input_placeholder_visible = false;
  // The input is bound before the placeholder is shown, and the placeholder is the input's start
  // state.
  bind_rule_input(app);
  _show_rule_input_placeholder(app);
}

void build_saved_rules(App& app, RulesPanelState& ui, QWidget* parent) {
  ui.saved_box = named(labelled_frame("PC版已保存规则（双击可载入）", parent, 9, 6), "saved_box");
  grid_of(parent)->addWidget(ui.saved_box, 2, 0);
  QGridLayout* saved = grid_of(ui.saved_box);
  saved->setColumnStretch(0, 1);
  saved->setRowStretch(1, 1);
  saved->setVerticalSpacing(5);

  ui.saved_header = named(panel_frame(ui.saved_box), "saved_header");
  QGridLayout* header = grid_of(ui.saved_header);
  header->setColumnStretch(0, 1);
  header->setHorizontalSpacing(7);
  ui.rules_count_label = muted_label(ui.saved_header, "rules_count_var", false);
  // The count label starts at zero until the rules are first listed.
  ui.rules_count_label->setText(qs(rules_count_text(0)));
  header->addWidget(ui.rules_count_label, 0, 0, Qt::AlignRight);
  ui.refresh_rules_button = named(new QPushButton("↻ 刷新", ui.saved_header), "refresh_rules_button");
  header->addWidget(ui.refresh_rules_button, 0, 1, Qt::AlignRight);
  QObject::connect(ui.refresh_rules_button, &QPushButton::clicked, [&app] { refresh_rules_clicked(app); });
  saved->addWidget(ui.saved_header, 0, 0);

  ui.rules_list_frame = named(panel_frame(ui.saved_box), "rules_list_frame");
  grid_of(ui.rules_list_frame)->setColumnStretch(0, 1);
  grid_of(ui.rules_list_frame)->setRowStretch(0, 1);
  ui.listbox = named(new QListWidget(ui.rules_list_frame), "listbox");
  ui.listbox->setSelectionMode(QAbstractItemView::SingleSelection);
  // Scrolling moves by whole items, not pixels.
  ui.listbox->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  style_text_box(ui.listbox, UI_TEXT, {9, false}, 2, 2);
  // The list is at least four text lines tall.
  ui.listbox->setMinimumHeight(height_for_lines(ui.listbox, 4, 2));
  grid_of(ui.rules_list_frame)->addWidget(ui.listbox, 0, 0);
  ui.rules_scrollbar = named(new QScrollBar(Qt::Vertical, ui.rules_list_frame), "rules_scrollbar");
  grid_of(ui.rules_list_frame)->addWidget(ui.rules_scrollbar, 0, 1);
  // The list's own scrollbar starts hidden.
  ui.rules_scrollbar->hide();
  saved->addWidget(ui.rules_list_frame, 1, 0);

  // The hook sits on the viewport because an item view receives mouse events there. The press
  // before the double-click has already selected the row, so load_selected_rule loads the clicked
  // rule; returning false leaves normal handling in place.
  ui.hooks.push_back(std::make_unique<EventHook>(ui.listbox->viewport(), [&app](QObject*, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick) {
      run_guarded("App.load_selected_rule", [&] { app.parts.load_selected_rule(app); }, app.error_reporter());
    }
    return false;
  }));
}

}  // namespace

// Both warning tags set the warning colour, the bold warning tag and the success tag also set
// bold, and the success tag sets the success colour. Any other tag, including "", gives an empty
// format, that is plain text.
QTextCharFormat preview_tag_format(std::string_view tag) {
  QTextCharFormat format;
  if (tag == RULE_WARNING_TAG || tag == RULE_WARNING_BOLD_TAG) format.setForeground(QColor(qs(RULE_WARNING_FOREGROUND)));
  if (tag == RULE_SUCCESS_TAG) format.setForeground(QColor(qs(RULE_SUCCESS_FOREGROUND)));
  if (tag == RULE_WARNING_BOLD_TAG || tag == RULE_SUCCESS_TAG) format.setFontWeight(QFont::Bold);
  return format;
}

// Does nothing if the panel or preview has not been built. Text always goes to the document's end,
// whatever the widget's own cursor is.
void preview_append(App& app, std::string_view text, std::string_view tag) {
  if (!app.rules_ui || !app.rules_ui->preview) return;
  QTextCursor cursor(app.rules_ui->preview->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(qs(text), preview_tag_format(tag));
}

// Replaces any earlier rules_ui with a fresh state and builds every part in order.
void build_rules(App& app, QWidget* parent) {
  app.rules_ui = std::make_shared<RulesPanelState>();
  RulesPanelState& ui = *app.rules_ui;

  // The parent must not already have a layout, since a widget takes only one.
  auto* grid = new QGridLayout(parent);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(7);
  grid->setColumnStretch(0, 1);
  // Row 2 (the saved list) takes all spare height, while rows 0 and 1 keep their size hints.
  grid->setRowStretch(2, 1);

  ui.first_row = named(new QWidget(parent), "first_row");
  auto* first = new QGridLayout(ui.first_row);
  first->setContentsMargins(0, 0, 0, 0);
  first->setHorizontalSpacing(10);
  // With stretches 9 and 11, the scope and status column gets 9/20 of the spare width and the
  // examples get 11/20.
  first->setColumnStretch(0, 9);
  first->setColumnStretch(1, 11);
  first->setRowStretch(0, 1);
  grid->addWidget(ui.first_row, 0, 0);
  ui.left_summary = named(new QWidget(ui.first_row), "left_summary");
  auto* left = new QGridLayout(ui.left_summary);
  left->setContentsMargins(0, 0, 0, 0);
  left->setVerticalSpacing(7);
  left->setColumnStretch(0, 1);
  left->setRowStretch(1, 1);
  first->addWidget(ui.left_summary, 0, 0);

  build_scope_box(app, ui);
  build_status_box(app, ui);
  build_examples(app, ui);
  // The examples box is filled only after build_examples has created it and its filter.
  _refresh_rule_examples(app);
  // The scope widgets now exist, so the mode's visibility can be applied. Passing false marks this
  // as the build-time call rather than a user click.
  app.parts.match_scope_mode_changed(app, false);
  build_editor(app, ui, parent);
  build_saved_rules(app, ui, parent);
  // This runs last, once every list and text box it links exists.
  link_rules_panel_scrollbars(app);
}

}  // namespace qiv_pc_control
