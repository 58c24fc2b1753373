// The rule examples: the table, the category filter of the examples box, and the
// examples window with its cards, placement and closing.
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "panel_fixture.hpp"
#include "qiv_pc_control/rules_panel/examples.hpp"
#include "qiv_pc_control/rules_panel/examples_data.hpp"

namespace qiv_pc_control::test {
namespace {

// Collects only visible top-level dialogs whose title is RULE_EXAMPLES_TITLE, so a window that was
// closed or hidden no longer counts toward the one-window checks below.
std::vector<QDialog*> example_windows() {
  std::vector<QDialog*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == RULE_EXAMPLES_TITLE) out.push_back(d);
  return out;
}

// Both example tables are fixed in size and order, and filtered_rule_examples builds the read-only
// box text from RULE_EXAMPLES by category.
TEST(RuleExamples, TablesAndFilter) {
  ASSERT_EQ(RULE_EXAMPLES().size(), 9u);
  ASSERT_EQ(CUSTOMER_RULE_EXAMPLES().size(), 4u);
  // rfind(prefix, 0) == 0 is a starts-with test: row 0 must begin "例1：" and row 8 must begin
  // "例9：".
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(RULE_EXAMPLES()[i].text.rfind("例" + std::to_string(i + 1) + "：", 0), 0u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(CUSTOMER_RULE_EXAMPLES()[i].title.rfind("示例" + std::to_string(i + 1) + "｜", 0), 0u);
  // Rows 10 and 11 stand in both places: one line in the box, one clause a line in the window.
  EXPECT_EQ(CUSTOMER_RULE_EXAMPLES()[2].rule_text,
            "滚球；\n82分钟以上；\n方向=受让方；\n受让方落后1球；\n赔率=0.45<=受让方赔率<0.85；\n平手盘=排除；\n"
            "每场=最多下注一次；\n金额=50");
  EXPECT_EQ(RULE_EXAMPLES()[7].text,
            "例8：滚球；82分钟以上；方向=受让方；受让方落后1球；赔率=0.45<=受让方赔率<0.85；平手盘=排除；每场=最多下注一次；"
            "金额=50");

  // Reduces a filtered text to the character after each "例", so "例3：…\n例6：…" gives "36"; one byte
  // is enough because every example number here is a single ASCII digit.
  auto numbers = [](const std::string& text) {
    std::string out;
    for (size_t at = text.find("例"); at != std::string::npos; at = text.find("例", at + 1))
      out += text.substr(at + std::string("例").size(), 1);
    return out;
  };
  struct Case {
    std::string category, examples;
  };
  // An empty, blank or unknown category falls back to all nine rows, and padding spaces around a
  // known name are ignored, as " 赛前 " picks only row 3.
  const Case cases[] = {{"全部示例", "123456789"}, {"滚球大小", "12"}, {"滚球让球", "6789"}, {"赛前", "3"},
                        {"比分规则", "4"},         {"未开赛滚球", "5"}, {"", "123456789"},  {"  ", "123456789"},
                        {"其他", "123456789"},     {" 赛前 ", "3"}};
  for (const Case& c : cases) EXPECT_EQ(numbers(filtered_rule_examples(c.category)), c.examples) << c.category;
  // A filter that matches a single row returns just that row's text, with no trailing line break.
  EXPECT_EQ(filtered_rule_examples("赛前"), "例3：赛前；盘口=-0.5；方向=主队；主队赔率>=1.00；金额=50");
}

TEST_F(RulesPanelTest, CategoryChoiceRefillsTheReadOnlyBox) {
  make_app();
  QComboBox* filter = ui().rule_example_filter_combo;
  filter->setCurrentText("赛前");
  // QComboBox emits activated only on user interaction, not on setCurrentText, so the test emits
  // it to reach the refill handler.
  emit filter->activated(filter->currentIndex());
  EXPECT_EQ(ui().examples_box->toPlainText().toStdString(), "例3：赛前；盘口=-0.5；方向=主队；主队赔率>=1.00；金额=50");
  EXPECT_TRUE(ui().examples_box->isReadOnly());
  filter->setCurrentText("滚球让球");
  emit filter->activated(filter->currentIndex());
  // "滚球让球" picks rows 6 to 9, and four rows joined by line breaks give three '\n'; the refill also
  // puts the cursor back at the start.
  EXPECT_EQ(ui().examples_box->toPlainText().count('\n'), 3);
  EXPECT_EQ(ui().examples_box->textCursor().position(), 0);
}

TEST_F(RulesPanelTest, ExamplesWindowIsOneModalWindowWhoseCardFillsTheInput) {
  App& app = make_app();
  app.root->show();
  _set_rule_input_text(app, "旧规则");
  ui().rule_examples_button->click();
  // The second click must bring up the same window rather than build another, which is why exactly
  // one is found afterwards.
  ui().rule_examples_button->click();
  process_events_for(50);
  ASSERT_EQ(example_windows().size(), 1u);
  QDialog* window = example_windows()[0];
  EXPECT_EQ(window, ui().rule_examples_dialog.data());
  EXPECT_TRUE(window->isModal());
  // 760 by 600 is the window size that rule_examples_position is built around in the placement
  // tests.
  EXPECT_EQ(window->size(), QSize(760, 600));
  const auto cards = window->findChildren<QPushButton*>("use_rule_example_button");
  ASSERT_EQ(cards.size(), 4);
  std::vector<std::string> titles;
  for (QLabel* t : window->findChildren<QLabel*>("rule_example_title")) titles.push_back(t->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"示例1｜基础", "示例2｜时间 + 赔率", "示例3｜复杂动态条件",
                                              "示例4｜落后队动态条件"}));

  // Card 2 copies CUSTOMER_RULE_EXAMPLES()[2].rule_text as it stands: eight clauses on their own
  // lines give seven '\n'. Using a card also closes the window and clears
  // ui().rule_examples_dialog.
  cards[2]->click();
  process_events_for(50);
  EXPECT_EQ(_rule_input_text(app), CUSTOMER_RULE_EXAMPLES()[2].rule_text);
  EXPECT_EQ(ui().input_box->toPlainText().count('\n'), 7);
  EXPECT_TRUE(example_windows().empty());
  EXPECT_FALSE(ui().rule_examples_dialog);
}

TEST_F(RulesPanelTest, EscapeAndTheCloseRequestCloseTheWindowAndANewOneIsBuiltAfter) {
  App& app = make_app();
  app.root->show();
  QDialog* first = show_rule_examples(app);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape on a QDialog rejects it; the panel must then drop its pointer so that the next
  // show_rule_examples builds a new window.
  QApplication::sendEvent(first, &escape);
  process_events_for(20);
  EXPECT_TRUE(example_windows().empty());
  QDialog* second = show_rule_examples(app);
  EXPECT_EQ(example_windows().size(), 1u);
  second->close();
  process_events_for(20);
  EXPECT_TRUE(example_windows().empty());
  EXPECT_FALSE(ui().rule_examples_dialog);
}

TEST(RuleExamples, WindowPlacementCentresOverTheMainWindowInsideTheWorkArea) {
  const WorkArea screen{0, 0, 1920, 1040};
  struct Case {
    int rx, ry, rw, rh;
    WorkArea area;
    std::pair<int, int> at;
  };
  // Case 1: x = 100 + (1680 − 760) / 2 = 560, y = 50 + (940 − 600) / 2 = 220. In case 2 the offset
  // would be negative, (700 − 760) / 2 = −30, so it is held at zero. In case 3, 1500 is clamped to
  // 1920 − 760 = 1160 and 900 to 1040 − 600 = 440. A zero-sized main window keeps its own corner.
  const Case cases[] = {
      {100, 50, 1680, 940, screen, {100 + 460, 50 + 170}},
      {300, 40, 700, 500, screen, {300, 40}},           // narrower than 760: the main window's left edge
      {1500, 900, 700, 500, screen, {1160, 440}},       // moved back into the work area
      {-50, 10, 600, 400, {0, 0, 700, 500}, {0, 0}},    // a work area too small: its top-left corner
      {200, 100, 0, 0, screen, {200, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(rule_examples_position(c.rx, c.ry, c.rw, c.rh, c.area), c.at) << c.rx;
}

TEST_F(RulesPanelTest, ExamplesWindowIsPlacedOverTheMainWindowInTheWorkArea) {
  App& app = make_app();
  app.root->setMinimumSize(0, 0);
  app.root->resize(900, 650);
  app.root->move(1500, 40);
  app.root->show();
  process_events_for(20);
  QDialog* window = show_rule_examples(app);
  const QPoint origin = app.root->mapToGlobal(QPoint(0, 0));
  // The expected point comes from the same function, fed the root's global top-left and the 1920
  // by 1040 work area that the fixture's screen reports.
  const auto expected = rule_examples_position(origin.x(), origin.y(), app.root->width(), app.root->height(),
                                               WorkArea{0, 0, 1920, 1040});
  EXPECT_EQ(window->x(), expected.first);
  EXPECT_EQ(window->y(), expected.second);
  // 1500 + (900 − 760) / 2 = 1570 would overrun 1920, so x is pulled back to 1160.
  EXPECT_EQ(window->x(), 1920 - 760) << "moved back into the work area";
}

}  // namespace
}  // namespace qiv_pc_control::test
