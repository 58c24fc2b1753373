// The rules panel right after the window was built: its start state, its controls and
// the handlers they reach.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>

#include "panel_fixture.hpp"
#include "qiv_pc_control/rules_panel/examples_data.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"

namespace qiv_pc_control::test {
namespace {

// No rules file is written before the build, so the list shows its single empty-state row and the
// count reads zero.
TEST_F(RulesPanelTest, FreshAccountStartsNeutralWithThePlaceholderAndAnEmptyList) {
  App& app = make_app();
  process_events_for(50);
  // The cloud switch is off here; the test below shows the start text when it is on.
  EXPECT_EQ(rule_sync_status(app), "规则助手：可用｜云端规则同步暂不可用");
  EXPECT_EQ(label_text(ui().rule_validation_label), "未解析");
  EXPECT_EQ(label_background(ui().rule_validation_label), UI_SURFACE_ALT);
  EXPECT_EQ(label_foreground(ui().rule_validation_label), UI_MUTED);
  EXPECT_EQ(ui().input_box->toPlainText().toStdString(), RULE_INPUT_PLACEHOLDER);
  EXPECT_EQ(text_foreground(ui().input_box), RULE_INPUT_PLACEHOLDER_FOREGROUND);
  EXPECT_EQ(ui()._rule_input_normal_foreground, UI_TEXT);
  EXPECT_TRUE(ui()._rule_input_placeholder_visible);
  EXPECT_EQ(_rule_input_text(app), "");
  EXPECT_EQ(rows(), std::vector<std::string>{"暂无已保存规则"});
  EXPECT_EQ(label_text(ui().rules_count_label), "已保存：0 条");
  EXPECT_TRUE(app.current_rules.empty());
  EXPECT_TRUE(ui().rules_scrollbar->isHidden());
  EXPECT_TRUE(ui().preview_scrollbar->isHidden());
  EXPECT_TRUE(ui().preview_frame->isHidden());
  EXPECT_FALSE(ui().examples_scrollbar->isHidden());
  const std::string examples = ui().examples_box->toPlainText().toStdString();
  EXPECT_EQ(examples, filtered_rule_examples("全部示例"));
  // The box starts on "全部示例", and nine rows joined by line breaks give eight '\n'.
  EXPECT_EQ(std::count(examples.begin(), examples.end(), '\n'), 8);
  EXPECT_EQ(examples.rfind("例1：", 0), 0u);
  EXPECT_NE(examples.find("例9："), std::string::npos);
  EXPECT_TRUE(ui().examples_box->isReadOnly());
}

TEST_F(RulesPanelTest, ControlsCarryTheirFieldNamesAndTheSelectorItsStartValues) {
  App& app = make_app();
  for (const char* name : {"scope_box", "match_scope_match_league_combo", "match_scope_search_entry",
                           "match_scope_result_combo", "match_scope_tags_frame", "status_box", "rule_validation_label",
                           "rule_sync_status", "preview", "preview_scrollbar", "examples_side",
                           "rule_example_filter_combo", "examples_box", "examples_scrollbar", "editor",
                           "parse_rule_button", "rule_examples_button", "clear_rule_button", "delete_rule_button",
                           "txt_inbox_checkbutton", "input_box", "saved_box", "rules_count_var", "listbox",
                           "rules_scrollbar"}) {
    // Every listed object name must be reachable under the rules panel, so renaming one breaks any
    // lookup by name.
    EXPECT_TRUE(app.rules_panel->findChild<QWidget*>(name)) << name;
  }
  std::vector<std::string> radios;
  for (QRadioButton* r : ui().mode_bar->findChildren<QRadioButton*>()) radios.push_back(r->text().toStdString());
  EXPECT_EQ(radios, (std::vector<std::string>{"全部比赛", "按联赛", "按比赛"}));
  // The selector starts in "all" with four selection lists, and the "team" list starts empty.
  EXPECT_TRUE(ui().mode_buttons.at("all")->isChecked());
  EXPECT_EQ(ui().match_scope_selections.size(), 4u);
  EXPECT_TRUE(ui().match_scope_selections.at("team").empty());
  EXPECT_EQ(label_text(ui().match_scope_status_label), "全部比赛无需选择");
  // The league combo accepts typed text, while the result combo offers only its own items.
  EXPECT_TRUE(ui().match_scope_match_league_combo->isEditable());
  EXPECT_FALSE(ui().match_scope_result_combo->isEditable());
  std::vector<std::string> filters;
  for (int i = 0; i < ui().rule_example_filter_combo->count(); ++i)
    filters.push_back(ui().rule_example_filter_combo->itemText(i).toStdString());
  EXPECT_EQ(filters, (std::vector<std::string>{"全部示例", "滚球大小", "滚球让球", "赛前", "比分规则", "未开赛滚球"}));
}

TEST_F(RulesPanelTest, CloudSwitchOnChangesTheStartTextOfTheStatusLine) {
  // The hook is installed before make_app because the status line's start text is chosen while the
  // panel is built.
  qiv::ScopedHook<bool()> on(cloud_rules_enabled_slot(), [] { return true; });
  App& app = make_app();
  EXPECT_EQ(rule_sync_status(app), "云端规则：等待同步");
}

TEST_F(RulesPanelTest, ControlsReachTheirHandlers) {
  // Each handler is replaced with a recorder before make_app, so the widgets connect to the
  // recorders rather than the installed parts.
  parts_.parse_rule_smart = [this](App&) { calls_.push_back("parse_rule_smart"); };
  parts_.match_scope_mode_changed = [this](App& a, bool fetch) {
    calls_.push_back("mode " + a.rules_ui->match_scope_mode_var + (fetch ? " fetch" : ""));
  };
  parts_.refresh_match_scope_catalog = [this](App&, bool force) { calls_.push_back(force ? "catalog force" : "catalog"); };
  parts_.match_scope_filter_results = [this](App&) { calls_.push_back("filter_results"); };
  parts_.load_selected_rule = [this](App&) { calls_.push_back("load_selected_rule"); };
  parts_.txt_inbox_switch_changed = [this](App& a) {
    calls_.push_back(std::string("txt switch ") + (a.txt_inbox_enabled_var ? "on" : "off"));
  };
  App& app = make_app();
  // The build calls match_scope_mode_changed once for "all" with fetch false; a user click on
  // "league" passes fetch true, as checked below.
  EXPECT_EQ(count("mode all"), 1) << "the build applies the start mode without fetching";
  ui().parse_rule_button->click();
  ui().mode_buttons.at("league")->click();
  app.rules_panel->findChild<QPushButton*>("match_scope_refresh_button")->click();
  ui().txt_inbox_checkbutton->click();
  EXPECT_TRUE(app.txt_inbox_enabled_var);
  // Both a press and a release are sent, yet filter_results is expected once, so only one event of
  // the pair triggers the search filter.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"), release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(ui().match_scope_search_entry, &press);
  QApplication::sendEvent(ui().match_scope_search_entry, &release);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), ui().listbox->viewport()->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // A double click on the list viewport triggers load_selected_rule, which is the only way it is
  // reached in this test.
  QApplication::sendEvent(ui().listbox->viewport(), &twice);
  EXPECT_EQ(count("load_selected_rule"), 1);
  EXPECT_EQ(count("parse_rule_smart"), 1);
  EXPECT_EQ(count("mode league fetch"), 1);
  EXPECT_EQ(count("catalog force"), 1);
  EXPECT_EQ(count("txt switch on"), 1);
  EXPECT_EQ(count("filter_results"), 1);
}

TEST_F(RulesPanelTest, AnAppWithoutTheInboxSwitchGetsItUnticked) {
  // load_txt_inbox_switch provides the checkbox's start value, read while the panel is built.
  parts_.load_txt_inbox_switch = [] { return true; };
  make_app();
  EXPECT_TRUE(ui().txt_inbox_checkbutton->isChecked());
  parts_.load_txt_inbox_switch = [] { return false; };
  // The first app and its root are torn down before the rebuild, so the second build for "acct-43"
  // gets fresh widgets and no earlier checkbox state.
  app_.reset();
  delete root_.data();
  make_app("acct-43");
  EXPECT_FALSE(ui().txt_inbox_checkbutton->isChecked());
}

}  // namespace
}  // namespace qiv_pc_control::test
