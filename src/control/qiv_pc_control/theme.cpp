/*
 * Builds the black-gold look as one application-wide Qt style sheet whose rules match a qivStyle
 * property set by set_style, plus the window helpers around it. configure_black_gold_theme
 * installs Fusion and that sheet; icons and the emblem come from compiled resources or the program
 * folder; centring reads the replaceable work-area hook through _active_work_area; the badge
 * helpers turn a loosely typed unread value into text, then into a DPI-scaled size.
 */
#include "qiv_pc_control/theme.hpp"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "qiv_app_paths/app_paths.hpp"
#include "util/text.hpp"

// Resources of a static library are registered by hand.
static void init_control_resources() { Q_INIT_RESOURCE(qiv_pc_control); }

namespace qiv_pc_control {

namespace {

// Copies a view into an owned string so the theme constants can be joined with + concatenation.
std::string s(std::string_view v) { return std::string(v); }

std::string font_family() {
  // Each family is quoted since the names hold spaces, the primary one first, then the fallbacks
  // in order.
  std::string families = "\"" + s(UI_FONT) + "\"";
  for (std::string_view f : UI_FONT_FALLBACKS) families += ", \"" + s(f) + "\"";
  return families;
}

}  // namespace

void set_style(QWidget* widget, std::string_view style) {
  // The sheet's [qivStyle="..."] selectors match this value exactly, so the name must be one the
  // sheet uses.
  widget->setProperty("qivStyle", QString::fromUtf8(style.data(), static_cast<int>(style.size())));
  // Without this attribute a plain QWidget ignores the sheet's background-color.
  widget->setAttribute(Qt::WA_StyledBackground, true);
}

std::string black_gold_style_sheet() {
  const std::string BG = s(UI_BACKGROUND), SURF = s(UI_SURFACE), ALT = s(UI_SURFACE_ALT),
                    RAISED = s(UI_SURFACE_RAISED), GOLD = s(UI_GOLD), BRIGHT = s(UI_GOLD_BRIGHT),
                    ACTIVE = s(UI_GOLD_ACTIVE), BORDER = s(UI_GOLD_BORDER), TEXT = s(UI_TEXT), MUTED = s(UI_MUTED),
                    DIS_BG = s(UI_DISABLED_BG), DIS = s(UI_DISABLED), DANGER_BG = s(UI_DANGER_BG),
                    DANGER = s(UI_DANGER), FONT = font_family();
  // One property-selector rule per named label; e.g. ("Title.TLabel", BG, TEXT, 12, true) gives a
  // 12pt bold label on the background colour.
  auto label = [&](const char* style, const std::string& bg, const std::string& fg, int pt, bool bold) {
    return "QLabel[qivStyle=\"" + std::string(style) + "\"] { background-color: " + bg + "; color: " + fg +
           "; font-size: " + std::to_string(pt) + "pt; font-weight: " + (bold ? "bold" : "normal") + "; }\n";
  };
  std::string q;
  // The plain QWidget rule sets the defaults that every later, more specific rule overrides.
  q += "QWidget { background-color: " + BG + "; color: " + TEXT + "; font-family: " + FONT + "; font-size: 9pt; }\n";
  q += "QWidget[qivStyle=\"Panel.TFrame\"] { background-color: " + SURF + "; }\n";
  q += "QWidget[qivStyle=\"Topbar.TFrame\"] { background-color: #0D1419; }\n";
  q += label("Muted.TLabel", BG, MUTED, 9, false);
  q += label("Panel.TLabel", SURF, TEXT, 9, false);
  q += label("PanelMuted.TLabel", SURF, MUTED, 9, false);
  q += label("PanelTitle.TLabel", SURF, TEXT, 14, true);
  q += label("Title.TLabel", BG, TEXT, 12, true);
  q += label("Brand.TLabel", BG, BRIGHT, 15, true);
  q += label("TopbarBrand.TLabel", "#0D1419", BRIGHT, 15, true);
  q += label("TopbarTitle.TLabel", "#0D1419", TEXT, 11, false);
  q += label("TopbarMuted.TLabel", "#0D1419", MUTED, 9, false);
  q += "QGroupBox { background-color: " + SURF + "; border: 1px solid " + BORDER +
       "; margin-top: 16px; padding-top: 2px; }\n";
  q += "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px; "
       "background-color: " + SURF + "; color: " + BRIGHT + "; font-size: 10pt; font-weight: bold; }\n";
  q += "QPushButton { background-color: " + RAISED + "; color: " + TEXT + "; border: 1px solid " + BORDER +
       "; padding: 6px 10px; font-size: 9pt; }\n";
  q += "QPushButton:hover { background-color: #292720; color: " + TEXT + "; border-color: " + BRIGHT + "; }\n";
  q += "QPushButton:disabled { background-color: " + DIS_BG + "; color: " + DIS + "; border-color: #3B4248; }\n";
  // Property selectors outrank the plain QPushButton rules, so Gold buttons keep their own colours
  // in every state.
  q += "QPushButton[qivStyle=\"Gold.TButton\"] { background-color: " + BRIGHT + "; color: #17130B; border: 1px solid " +
       BRIGHT + "; border-bottom-color: " + GOLD + "; padding: 7px 12px; font-size: 10pt; font-weight: bold; }\n";
  q += "QPushButton[qivStyle=\"Gold.TButton\"]:hover { background-color: " + GOLD + "; color: #17130B; }\n";
  q += "QPushButton[qivStyle=\"Gold.TButton\"]:disabled { background-color: #5F573D; color: #AAA28F; }\n";
  q += "QPushButton[qivStyle=\"Danger.TButton\"] { background-color: " + DANGER_BG +
       "; color: #FFDADD; border-color: #873C43; }\n";
  q += "QPushButton[qivStyle=\"Danger.TButton\"]:hover { background-color: #57262C; color: #FFFFFF; border-color: " +
       DANGER + "; }\n";
  q += "QPushButton[qivStyle=\"Danger.TButton\"]:disabled { background-color: " + DIS_BG + "; color: " + DIS +
       "; border-color: #3B4248; }\n";
  q += "QLineEdit { background-color: " + ALT + "; color: " + TEXT + "; border: 1px solid " + BORDER +
       "; padding: 6px; selection-background-color: " + ACTIVE + "; selection-color: #17130b; }\n";
  q += "QLineEdit:focus { border-color: " + BRIGHT + "; }\n";
  q += "QLineEdit:disabled { background-color: " + SURF + "; color: " + DIS + "; }\n";
  q += "QComboBox { background-color: " + ALT + "; color: " + TEXT + "; border: 1px solid " + BORDER +
       "; padding: 5px; }\n";
  q += "QComboBox QAbstractItemView { background-color: " + ALT + "; color: " + TEXT +
       "; selection-background-color: " + ACTIVE + "; selection-color: #17130B; }\n";
  q += "QCheckBox, QRadioButton { background-color: " + SURF + "; color: " + TEXT + "; }\n";
  q += "QCheckBox:hover, QRadioButton:hover { color: " + BRIGHT + "; }\n";
  q += "QCheckBox:disabled, QRadioButton:disabled { color: " + DIS + "; }\n";
  // Indicators that read on the dark ground in both states: an empty framed box or
  // ring, filled gold (a gold dot in the ring) when chosen.
  q += "QCheckBox::indicator, QRadioButton::indicator { width: 13px; height: 13px; background-color: " + ALT +
       "; border: 1px solid " + BRIGHT + "; }\n";
  q += "QRadioButton::indicator { border-radius: 7px; }\n";
  q += "QCheckBox::indicator:checked { background-color: " + BRIGHT + "; }\n";
  // Gold up to 45% of the radius, a blend to 55%, then the entry colour to the rim: a gold dot
  // inside the ring.
  q += "QRadioButton::indicator:checked { background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, "
       "fy:0.5, stop:0 " + BRIGHT + ", stop:0.45 " + BRIGHT + ", stop:0.55 " + ALT + ", stop:1 " + ALT + "); }\n";
  q += "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: " + DIS + "; }\n";
  q += "QSplitter::handle { background-color: " + BG + "; }\n";
  q += "QSplitter::handle:horizontal { width: 6px; } QSplitter::handle:vertical { height: 6px; }\n";
  // A bar reads as a bar on the dark ground: a framed groove and a muted gold handle.
  q += "QScrollBar { background-color: " + ALT + "; border: 1px solid " + BORDER + "; }\n";
  q += "QScrollBar:vertical { width: 12px; } QScrollBar:horizontal { height: 12px; }\n";
  q += "QScrollBar::handle { background-color: #5F573D; min-height: 20px; min-width: 20px; }\n";
  q += "QScrollBar::add-page, QScrollBar::sub-page { background-color: " + ALT + "; }\n";
  q += "QScrollArea { border: none; }\n";
  return q;
}

void configure_black_gold_theme(QWidget* window) {
  // Maps UI_FONT to each fallback so Qt finds a CJK face when that font is missing.
  for (std::string_view f : UI_FONT_FALLBACKS) QFont::insertSubstitution(QString::fromUtf8(UI_FONT.data()), QString::fromUtf8(f.data()));
  if (auto* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  // Without an application object no global sheet is set; the window attribute below still is.
  if (qApp) qApp->setStyleSheet(QString::fromStdString(black_gold_style_sheet()));
  if (window) window->setAttribute(Qt::WA_StyledBackground, true);
}

void configure_dark_text_widget(QWidget* widget, std::string_view foreground) {
  const std::string sheet = "background-color: " + s(UI_SURFACE_ALT) + "; color: " + s(foreground) +
                            "; selection-background-color: " + s(UI_GOLD_ACTIVE) +
                            "; selection-color: #17130b; border: 1px solid " + s(UI_GOLD_BORDER) + ";";
  widget->setStyleSheet(QString::fromStdString(sheet));
}

std::optional<QPixmap> load_emblem_image(int max_pixels) {
  // A limit below 1 would divide by zero or by a negative number, so no image is returned.
  if (max_pixels < 1) return std::nullopt;
  const std::filesystem::path file = qiv_app_paths::APP_DIR() / "QIV_PC_EMBLEM.png";
  QPixmap image;
  if (!image.load(QString::fromStdString(file.string())) || image.isNull()) return std::nullopt;
  // Integer division gives a whole factor of at least 1; e.g. 1000x600 with max_pixels 300 gives
  // factor 3 and, rounding up, 334x200.
  const int factor = std::max(1, std::max(image.width(), image.height()) / max_pixels);
  if (factor == 1) return image;
  return image.scaled((image.width() + factor - 1) / factor, (image.height() + factor - 1) / factor,
                      Qt::KeepAspectRatio, Qt::FastTransformation);
}

qiv::HookSlot<WorkArea(QWidget*)>& active_work_area_slot() {
  // The default takes the screen under the pointer, taskbar excluded; right and bottom are left
  // plus width and top plus height.
  static qiv::HookSlot<WorkArea(QWidget*)> slot([](QWidget* window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen) {
      const QRect r = screen->availableGeometry();
      return WorkArea{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    // Otherwise the window's screen, else the primary one, at its full size placed at 0,0.
    screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // A 1x1 area keeps widths and divisions positive when no screen exists at all.
    if (!screen) return WorkArea{0, 0, 1, 1};
    return WorkArea{0, 0, screen->geometry().width(), screen->geometry().height()};
  });
  return slot;
}

WorkArea _active_work_area(QWidget* window) {
  try {
    // Any std::exception from a replacement falls back to the primary screen's full size, so a
    // dialog still gets a position.
    return active_work_area_slot().get()(window);
  } catch (const std::exception&) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? WorkArea{0, 0, screen->geometry().width(), screen->geometry().height()} : WorkArea{0, 0, 1, 1};
  }
}

std::tuple<int, int, int, int> _show_centered_on_active_work_area(QWidget* dialog) {
  // The size the dialog asks for (its layout's, within its own limits).
  dialog->adjustSize();
  const int w = std::max(1, dialog->width()), h = std::max(1, dialog->height());
  const WorkArea a = _active_work_area(dialog);
  const int aw = std::max(1, a.right - a.left), ah = std::max(1, a.bottom - a.top);
  // E.g. a 400x300 dialog on a 1920x1040 area at 0,0 lands at 760,370.
  int x = a.left + std::max(0, (aw - w) / 2), y = a.top + std::max(0, (ah - h) / 2);
  // Keeps the right and bottom edges inside the area; a dialog larger than the area is pinned to
  // its top-left corner.
  x = std::min(std::max(x, a.left), std::max(a.left, a.right - w));
  y = std::min(std::max(y, a.top), std::max(a.top, a.bottom - h));
  dialog->resize(w, h);
  dialog->move(x, y);
  dialog->show();
  return {w, h, x, y};
}

bool apply_window_icon(QWidget* window) {
  try {
    // The compiled resources of a static library must be registered before the embedded icon can
    // be read.
    if (qiv_app_paths::IS_COMPILED()) {
      init_control_resources();
      QIcon embedded(QStringLiteral(":/qiv_pc/qiv_pc_icon.png"));
      // Both checks must pass for the embedded icon; otherwise the icon file at APP_ICON_PATH is
      // tried.
      if (!embedded.isNull() && !embedded.availableSizes().isEmpty()) {
        window->setWindowIcon(embedded);
        return true;
      }
    }
    const std::filesystem::path file = qiv_app_paths::APP_ICON_PATH();
    // Only a regular file is used; otherwise a line with the path is printed and false returned.
    if (std::filesystem::is_regular_file(file)) {
      window->setWindowIcon(QIcon(QString::fromStdString(file.string())));
      return true;
    }
    std::printf("[PC界面] 未找到程序图标，使用系统默认图标：%s\n", file.string().c_str());
  } catch (const std::exception& e) {
    // Any std::exception here ends the same way: a printed line and false.
    std::printf("[PC界面] 程序图标加载失败，使用系统默认图标：%s\n", e.what());
  }
  std::fflush(stdout);
  return false;
}

bool apply_main_window_icon(QWidget* root) { return apply_window_icon(root); }

void release_window_icon(QWidget* window) {
  // An empty icon replaces the loaded one; a null window is ignored.
  if (window) window->setWindowIcon(QIcon());
}

void release_main_window_icon(QWidget* root) { release_window_icon(root); }

long long round_half_even(double v) { return static_cast<long long>(std::nearbyint(v)); }

std::string support_badge_text(const qiv::Json& unread) {
  long long n = 0;
  // Null, arrays and objects keep 0 and so show no badge.
  if (unread.is_boolean()) {
    n = unread.get<bool>() ? 1 : 0;
  } else if (unread.is_number_integer()) {
    n = unread.get<long long>();
  } else if (unread.is_number_unsigned()) {
    // Capped at one million so the signed conversion cannot turn negative.
    n = static_cast<long long>(std::min<unsigned long long>(unread.get<unsigned long long>(), 1'000'000));
  } else if (unread.is_number_float()) {
    const double d = unread.get<double>();
    // Non-finite values count as 0; others are clamped to ±1e9 and cut toward zero, so 7.9 gives
    // 7.
    n = std::isfinite(d) ? static_cast<long long>(std::trunc(std::clamp(d, -1e9, 1e9))) : 0;
  } else if (unread.is_string()) {
    std::string t = qiv::text::strip(unread.get<std::string>());
    std::string digits = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? t.substr(1) : t;
    // Fewer than 12 digits keeps std::stoll from overflowing; e.g. " +7 " gives 7 after stripping,
    // while "7.5" gives 0.
    const bool whole = !digits.empty() && digits.size() < 12 &&
                       std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    n = whole ? std::stoll(digits) * (t[0] == '-' ? -1 : 1) : 0;
  }
  if (n <= 0) return "";
  if (n >= 100) return "99+";
  return std::to_string(n);
}

std::pair<int, int> support_badge_metrics(const qiv::Json& unread, double dpi) {
  // A zero, negative, NaN or infinite DPI is taken as 96.
  if (!(dpi > 0) || !std::isfinite(dpi)) dpi = 96;
  const double scale = std::max(0.75, dpi / 96.0);
  const size_t chars = qiv::text::length(support_badge_text(unread));
  // E.g. 144 DPI: scale 1.5, height 33, a "99+" badge 57 wide; at the 0.75 floor 16.5 rounds to 16
  // and is raised to 18.
  const int height = static_cast<int>(std::max(18LL, round_half_even(22 * scale)));
  int width = height;
  // One character stays round; two and three widen to 30 and 38 at scale 1, never below the
  // height.
  if (chars == 2) width = std::max<int>(height, static_cast<int>(round_half_even(30 * scale)));
  if (chars >= 3) width = std::max<int>(height, static_cast<int>(round_half_even(38 * scale)));
  return {width, height};
}

}  // namespace qiv_pc_control
