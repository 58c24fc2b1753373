// Window services of the theme: the emblem, the program icon, centring a dialog on
// the work area, and the style sheet reaching every window.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include "app_fixture.hpp"
#include "support/scoped_env.hpp"

namespace qiv_pc_control::test {
namespace {

namespace fs = std::filesystem;

class ThemeTest : public AppTest {
 protected:
  // Writes a yellow PNG, `pixels` wide and half as tall, as the emblem in the packaged app folder.
  // Any earlier emblem is overwritten.
  void emblem_of_size(int pixels) {
    QImage image(pixels, pixels / 2, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    ASSERT_TRUE(image.save(QString::fromStdString((layout_.app_dir() / "QIV_PC_EMBLEM.png").string()), "PNG"));
  }
};

// The limit is 34. 120 divided by 34 rounds down to 3, so the 120x60 emblem becomes 40x20, still
// wider than 34. A 30-pixel emblem already fits and keeps its width. A missing or unreadable file
// gives no image.
TEST_F(ThemeTest, EmblemShrinksByAWholeFactor) {
  EXPECT_FALSE(load_emblem_image(34));
  emblem_of_size(120);
  auto big = load_emblem_image(34);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width(), 40);
  EXPECT_EQ(big->height(), 20);
  emblem_of_size(30);
  EXPECT_EQ(load_emblem_image(34)->width(), 30);
  qiv::test::write_all(layout_.app_dir() / "QIV_PC_EMBLEM.png", "not a picture");
  EXPECT_FALSE(load_emblem_image(34));
}

// The built-in icon is applied without printing anything. Releasing it leaves the window with a
// null icon, and a second release must be harmless.
TEST_F(ThemeTest, TheCompiledInIconIsUsedAndReleased) {
  QWidget window;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(apply_window_icon(&window));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(window.windowIcon().isNull());
  release_window_icon(&window);
  EXPECT_TRUE(window.windowIcon().isNull());
  release_window_icon(&window);
}

// With QIV_PC_FORCE_COMPILED at 0 and the paths reloaded, only the icon file is tried. Missing, it
// prints the fallback message with its path and fails. Once written, the same call succeeds.
TEST_F(ThemeTest, WithoutThePackagedLayoutOnlyTheIconFileIsTried) {
  qiv::test::ScopedEnv env;
  env.set("QIV_PC_FORCE_COMPILED", "0");
  qiv_app_paths::reload_for_tests();
  QWidget window;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(apply_window_icon(&window));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[PC界面] 未找到程序图标，使用系统默认图标：" + qiv_app_paths::APP_ICON_PATH().string() + "\n");
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::red);
  image.save(QString::fromStdString(qiv_app_paths::APP_ICON_PATH().string()), "PNG");
  EXPECT_TRUE(apply_window_icon(&window));
  EXPECT_FALSE(window.windowIcon().isNull());
  // Restores compiled mode and reloads the paths so the tests that follow see the packaged layout
  // again.
  env.set("QIV_PC_FORCE_COMPILED", "1");
  qiv_app_paths::reload_for_tests();
}

// The work area is given as left, top, right, bottom. The first is 1920x1040, so x = -1920 +
// (1920-420)/2 = -1920+750 and y = (1040-380)/2 = 330. In the 300x200 area the centred position
// would be -60,-90, which is held at the area's top-left corner, 0,0.
TEST_F(ThemeTest, DialogsAreCentredOnTheWorkAreaAndKeptOnIt) {
  active_work_area_slot().set([](QWidget*) { return WorkArea{-1920, 0, 0, 1040}; });
  QDialog dialog;
  dialog.setFixedSize(420, 380);
  auto [w, h, x, y] = _show_centered_on_active_work_area(&dialog);
  EXPECT_EQ(std::make_tuple(w, h, x, y), std::make_tuple(420, 380, -1920 + 750, 330));
  EXPECT_TRUE(dialog.isVisible());

  active_work_area_slot().set([](QWidget*) { return WorkArea{0, 0, 300, 200}; });
  QDialog big;
  big.setFixedSize(420, 380);
  auto [bw, bh, bx, by] = _show_centered_on_active_work_area(&big);
  EXPECT_EQ(std::make_tuple(bw, bh, bx, by), std::make_tuple(420, 380, 0, 0));
}

// The theme is installed as the application's style sheet, so a widget created afterwards picks it
// up from its object-name style alone.
TEST_F(ThemeTest, TheThemeReachesEveryWindow) {
  configure_black_gold_theme(nullptr);
  EXPECT_NE(qApp->styleSheet().indexOf("#0B0F12"), -1);
  QLabel label("规则");
  set_style(&label, "TopbarBrand.TLabel");
  // Style sheets take effect on polish, so the palette and font are read only after forcing it.
  label.ensurePolished();
  EXPECT_EQ(label.palette().color(QPalette::WindowText).name().toUpper(), "#F2C53D");
  EXPECT_EQ(label.font().pointSize(), 15);
  EXPECT_TRUE(label.font().bold());
}

}  // namespace
}  // namespace qiv_pc_control::test
