#pragma once
// The black-gold look of every window of the control program (a style sheet over
// Qt's Fusion style), the header emblem, the program icon, the work area of the
// monitor under the pointer, centring a dialog there, and the size of the support
// button's unread badge.
#include <QPixmap>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

class QWidget;

namespace qiv_pc_control {

inline constexpr std::string_view UI_BACKGROUND = "#0B0F12";
inline constexpr std::string_view UI_SURFACE = "#10161B";
inline constexpr std::string_view UI_SURFACE_ALT = "#141B21";
inline constexpr std::string_view UI_SURFACE_RAISED = "#1B232A";
inline constexpr std::string_view UI_GOLD = "#D9A91A";
inline constexpr std::string_view UI_GOLD_BRIGHT = "#F2C53D";
inline constexpr std::string_view UI_GOLD_ACTIVE = "#C49318";
inline constexpr std::string_view UI_GOLD_BORDER = "#856513";
inline constexpr std::string_view UI_TEXT = "#F3F3F3";
inline constexpr std::string_view UI_MUTED = "#9DA7AF";
inline constexpr std::string_view UI_DISABLED_BG = "#252B30";
inline constexpr std::string_view UI_DISABLED = "#747C83";
inline constexpr std::string_view UI_DANGER_BG = "#3A1D21";
inline constexpr std::string_view UI_DANGER = "#FF5A5F";
inline constexpr std::string_view UI_SUCCESS = "#35D07F";
inline constexpr std::string_view UI_FONT = "Microsoft YaHei UI";
inline constexpr std::string_view SUPPORT_BADGE_RED = "#F5222D";
// Installed CJK families that stand in for UI_FONT where it is missing.
inline constexpr std::string_view UI_FONT_FALLBACKS[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                                         "Droid Sans Fallback"};

// Gives a widget one of the named styles ("Panel.TFrame", "Gold.TButton" ...).
void set_style(QWidget* widget, std::string_view style);

// The style sheet text of the theme.
std::string black_gold_style_sheet();
// Applies the theme to the application (every window, dialog and box under it) and
// the window's own background. Safe to call again.
void configure_black_gold_theme(QWidget* window);
// The dark look of a plain text, list or entry widget.
void configure_dark_text_widget(QWidget* widget, std::string_view foreground = UI_TEXT);

// QIV_PC_EMBLEM.png of the program folder shrunk by a whole factor so that its larger
// side is below twice `max_pixels`; none when it is missing or unreadable.
std::optional<QPixmap> load_emblem_image(int max_pixels);

struct WorkArea {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WorkArea&) const = default;
};
// The work area of the monitor under the pointer, else the window's whole screen.
// Replaceable (tests, other platforms).
qiv::HookSlot<WorkArea(QWidget*)>& active_work_area_slot();
WorkArea _active_work_area(QWidget* window);
// Centres a hidden dialog on the active work area and shows it; (w, h, x, y).
std::tuple<int, int, int, int> _show_centered_on_active_work_area(QWidget* dialog);

// The program icon: the icon compiled into the executable in the packaged layout,
// else QIV_PC.ico of the program folder; false (and a line on standard output) when
// the window keeps the default icon.
bool apply_window_icon(QWidget* window);
bool apply_main_window_icon(QWidget* root);
void release_window_icon(QWidget* window);
void release_main_window_icon(QWidget* root);

// Badge text of an unread count ("" for 0, "7", "99+") and its size at a DPI.
std::string support_badge_text(const qiv::Json& unread);
std::pair<int, int> support_badge_metrics(const qiv::Json& unread, double dpi = 96);

// Nearest whole number, an exact half going to the even neighbour.
long long round_half_even(double v);

}  // namespace qiv_pc_control
