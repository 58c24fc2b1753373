// The rule input's placeholder, the list and preview scrollbars with the wheel, and the
// validation badge.
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>

#include "panel_fixture.hpp"
#include "qiv_pc_control/rules_panel/scrollbars.hpp"
#include "qiv_pc_control/rules_panel/validation_badge.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"

namespace qiv_pc_control::test {
namespace {

// Sends the focus change straight to the widget, so the placeholder logic runs without the
// offscreen window having to be active.
void send_focus(QWidget* w, QEvent::Type type) {
  QFocusEvent e(type, Qt::OtherFocusReason);
  QApplication::sendEvent(w, &e);
}

TEST_F(RulesPanelTest, PlaceholderComesAndGoesWithFocusKeysAndReplacements) {
  App& app = make_app();
  QTextEdit* box = ui().input_box;

  // A key into the placeholder leaves only that key's character, in the normal colour.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  // While the placeholder shows, the first key replaces it entirely and switches the colour to
  // UI_TEXT.
  QApplication::sendEvent(box, &key);
  EXPECT_EQ(box->toPlainText().toStdString(), "x");
  EXPECT_EQ(text_foreground(box), UI_TEXT);
  EXPECT_FALSE(ui()._rule_input_placeholder_visible);
  EXPECT_EQ(_rule_input_text(app), "x");

  // Leaving with text keeps it; leaving with blanks brings the placeholder back.
  send_focus(box, QEvent::FocusOut);
  EXPECT_EQ(box->toPlainText().toStdString(), "x");
  box->setPlainText("   \n ");
  // _rule_input_text trims, so a whitespace-only box reads as "" at once, but the placeholder
  // returns only at the next focus-out.
  EXPECT_EQ(_rule_input_text(app), "");
  send_focus(box, QEvent::FocusOut);
  EXPECT_TRUE(ui()._rule_input_placeholder_visible);
  EXPECT_EQ(box->toPlainText().toStdString(), RULE_INPUT_PLACEHOLDER);
  EXPECT_EQ(text_foreground(box), RULE_INPUT_PLACEHOLDER_FOREGROUND);
  // Focus-in empties a placeholder box so the user starts typing into blank text.
  send_focus(box, QEvent::FocusIn);
  EXPECT_EQ(box->toPlainText().toStdString(), "");
  EXPECT_EQ(text_foreground(box), UI_TEXT);

  // Replacements: text goes in as it is; an empty one shows the placeholder even with focus.
  _set_rule_input_text(app, "  滚球；金额=50 ");
  EXPECT_EQ(box->toPlainText().toStdString(), "  滚球；金额=50 ");
  // The box keeps the replacement verbatim, leading and trailing spaces included, while the value
  // read back is trimmed.
  EXPECT_EQ(_rule_input_text(app), "滚球；金额=50");
  _set_rule_input_text(app, "");
  EXPECT_TRUE(ui()._rule_input_placeholder_visible);
  EXPECT_EQ(_rule_input_text(app), "");

  // The user's own copy of the placeholder sentence reads as empty too.
  _set_rule_input_text(app, std::string(RULE_INPUT_PLACEHOLDER));
  EXPECT_FALSE(ui()._rule_input_placeholder_visible);
  // Text equal to the placeholder sentence reads as "", even though the flag says no placeholder
  // is shown.
  EXPECT_EQ(_rule_input_text(app), "");
}

TEST_F(RulesPanelTest, ScrollReportsShowTheBarOnlyWhenTheContentDoesNotFit) {
  App& app = make_app();
  struct Case {
    qiv::Json first, last;
    bool shown;
  };
  // A report is a (first, last) pair, given as strings or as numbers; the bar hides only for 0 and
  // 1, meaning all content is visible. Unreadable values such as "x" or null leave the bar shown.
  const Case cases[] = {{"0.0", "1.0", false}, {"0.0", "0.6", true}, {"0.2", "1.0", true},
                        {0, 1, false},         {"x", "1.0", true},   {nullptr, "1.0", true}};
  for (const Case& c : cases) {
    _set_rules_scrollbar(app, c.first, c.last);
    EXPECT_EQ(!ui().rules_scrollbar->isHidden(), c.shown) << c.first << " " << c.last;
    _set_preview_scrollbar(app, c.first, c.last);
    EXPECT_EQ(!ui().preview_scrollbar->isHidden(), c.shown) << c.first << " " << c.last;
  }
  // Fractions map onto a 0 to 10000 range: first 0.25 gives value 2500, and last − first = 0.5
  // gives pageStep 5000.
  _set_rules_scrollbar(app, "0.25", "0.75");
  EXPECT_EQ(ui().rules_scrollbar->value(), 2500);
  EXPECT_EQ(ui().rules_scrollbar->pageStep(), 5000);
}

TEST_F(RulesPanelTest, WheelOverTheListScrollsItByWholeRowsAndStopsThere) {
  qiv::Json rules = qiv::Json::array();
  // Forty rows are more than a 700-pixel-high window can show, so the list has room to scroll both
  // ways from row 10.
  for (int i = 0; i < 40; ++i) rules.push_back({{"id", i}, {"name", "R" + std::to_string(i)}});
  write_rules(rules);
  App& app = make_app();
  app.root->resize(1200, 700);
  app.root->show();
  process_events_for(100);
  EXPECT_FALSE(ui().rules_scrollbar->isHidden()) << "40 rows do not fit";
  QScrollBar* rows = ui().listbox->verticalScrollBar();
  QScrollBar* panel = app.rules_viewport->verticalScrollBar();
  struct Case {
    int delta, units;
  };
  // The wheel moves the list by whole rows against the delta's sign: each 120 units is one row
  // (360 → −3, −240 → +2), a partial notch still moves one row (60 → −1, −30 → +1), and 0 moves
  // nothing. The event is accepted, so the outer panel never scrolls.
  for (const Case c : {Case{120, -1}, Case{-120, 1}, Case{360, -3}, Case{60, -1}, Case{-30, 1}, Case{0, 0}, Case{-240, 2}}) {
    rows->setValue(10);
    const int panel_before = panel->value();
    QWheelEvent wheel(QPointF(5, 5), ui().listbox->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(ui().listbox->viewport(), &wheel);
    EXPECT_EQ(rows->value(), 10 + c.units) << c.delta;
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_EQ(panel->value(), panel_before) << c.delta;
  }
}

TEST_F(RulesPanelTest, BadgeShowsTheStateWordInItsColours) {
  App& app = make_app();
  app.root->show();
  struct Case {
    std::string state, text;
    std::string_view background, foreground;
  };
  const Case cases[] = {{"valid", "规则成立", "#17251d", UI_SUCCESS},
                        {"invalid", "规则不成立", "#2a191a", UI_DANGER},
                        {"neutral", "未解析", UI_SURFACE_ALT, UI_MUTED},
                        {"something", "未解析", UI_SURFACE_ALT, UI_MUTED}};
  for (const Case& c : cases) {
    // The message text is the same in every case; only the state picks the badge word and colours,
    // and an unknown state gets the neutral look.
    _set_rule_validation_status(app, "✖ 规则不成立，禁止保存", c.state);
    process_events_for(20);
    EXPECT_EQ(label_text(ui().rule_validation_label), c.text);
    EXPECT_EQ(label_foreground(ui().rule_validation_label), c.foreground);
    // The background is read from a rendered pixel and compared in Qt's lowercase #rrggbb form.
    const QImage shot = ui().rule_validation_label->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2).name().toStdString(), QString(qs(c.background)).toLower().toStdString())
        << c.state;
  }
}

}  // namespace
}  // namespace qiv_pc_control::test
