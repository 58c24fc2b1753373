// The rules panel in a shown main window under X: a picture of the fresh panel, and
// real key and wheel events sent through the X server's test extension.
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>
#include <filesystem>

#include "support/fake_user.hpp"
#include "panel_window.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"

namespace qiv_pc_control::test {
using qiv::test::FakeUser;
namespace {

std::filesystem::path artifact(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(QIV_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return dir / name;
}

TEST_F(PanelWindowTest, FreshPanelPictureAndTheFirstRealKeyIntoThePlaceholder) {
  App& app = make_app();
  app.root->show();
  app.root->activateWindow();
  ASSERT_TRUE(wait_until([&] { return app.root->isActiveWindow(); }));
  settle(500);
  EXPECT_EQ(label_text(ui().rule_sync_status_label), "规则助手：可用｜云端规则同步暂不可用");
  EXPECT_EQ(rows(), std::vector<std::string>{"暂无已保存规则"});
  EXPECT_TRUE(ui().rules_scrollbar->isHidden());
  const std::filesystem::path png = artifact("rules_panel_fresh.png");
  ASSERT_TRUE(app.rules_panel->grab().save(QString::fromStdString(png.string()), "PNG"));
  EXPECT_GT(std::filesystem::file_size(png), 1000u);

  FakeUser user(x_display());
  ASSERT_TRUE(user.ok());
  ui().input_box->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == ui().input_box.data(); }));
  // The placeholder back while the box has the focus: the next key must take its place.
  _show_rule_input_placeholder(app);
  ASSERT_TRUE(ui()._rule_input_placeholder_visible);
  user.key("z");
  ASSERT_TRUE(wait_until([&] { return ui().input_box->toPlainText() != qs(RULE_INPUT_PLACEHOLDER); }));
  settle(100);
  EXPECT_EQ(ui().input_box->toPlainText().toStdString(), "z");
  EXPECT_EQ(text_foreground(ui().input_box), UI_TEXT);
  EXPECT_EQ(_rule_input_text(app), "z");
}

TEST_F(PanelWindowTest, WheelOverTheListScrollsTheListAndThePanelStaysPut) {
  qiv::Json rules = qiv::Json::array();
  for (int i = 0; i < 40; ++i) rules.push_back({{"id", i}, {"name", "规则" + std::to_string(i + 1)}});
  App& app = make_app();
  save_doc(qiv::Json{{"version", "3.3"}, {"rules", rules}});
  app.refresh_rules();
  app.root->setMinimumSize(0, 0);
  app.root->resize(1200, 520);
  app.root->show();
  app.root->activateWindow();
  ASSERT_TRUE(wait_until([&] { return app.root->isActiveWindow(); }));
  settle(500);
  ASSERT_FALSE(ui().rules_scrollbar->isHidden()) << "40 rules do not fit";
  QScrollBar* list = ui().listbox->verticalScrollBar();
  QScrollBar* panel = app.rules_viewport->verticalScrollBar();
  ASSERT_GT(panel->maximum(), 0) << "the panel itself can scroll";
  panel->setValue(panel->maximum() / 2);
  settle(50);
  const int panel_at = panel->value();

  FakeUser user(x_display());
  ASSERT_TRUE(user.ok());
  // A point of the list that the viewport shows (the AUTO panel below takes its share
  // of the window's height).
  const QRect list_rect(ui().listbox->viewport()->mapToGlobal(QPoint(0, 0)), ui().listbox->viewport()->size());
  const QRect view_rect(app.rules_viewport->viewport()->mapToGlobal(QPoint(0, 0)),
                        app.rules_viewport->viewport()->size());
  const QRect visible = list_rect.intersected(view_rect);
  ASSERT_GT(visible.height(), 10) << "the list shows in the viewport";
  const QPoint over = visible.center();
  user.move_to(over.x(), over.y());
  settle(100);
  for (auto [button, units] : {std::pair{4u, -1}, std::pair{5u, 1}}) {
    list->setValue(10);
    user.click(button);
    EXPECT_TRUE(wait_until([&] { return list->value() != 10; }, 3000)) << button;
    settle(100);
    EXPECT_EQ(list->value(), 10 + units) << button;
    EXPECT_EQ(panel->value(), panel_at) << button;
  }
  // Deltas a wheel notch cannot give, through the same window.
  for (auto [delta, units] : {std::pair{120, -1}, std::pair{-120, 1}, std::pair{360, -3}, std::pair{60, -1}, std::pair{-30, 1}}) {
    list->setValue(10);
    const QPointF local(20, 20);
    QWheelEvent wheel(local, ui().listbox->viewport()->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(ui().listbox->viewport(), &wheel);
    EXPECT_EQ(list->value(), 10 + units) << delta;
    EXPECT_EQ(panel->value(), panel_at) << delta;
  }
  // The visible rows follow the list's own scrollbar beside it.
  list->setValue(0);
  settle(50);
  EXPECT_EQ(ui().rules_scrollbar->value(), 0);
  list->setValue(list->maximum());
  settle(50);
  EXPECT_EQ(ui().rules_scrollbar->value(), ui().rules_scrollbar->maximum());
}

}  // namespace
}  // namespace qiv_pc_control::test
