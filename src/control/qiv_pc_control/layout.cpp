// The main window's widget tree: header, browser side, rules viewport and the frame of
// the AUTO panel; the DPI-driven width of the browser side, the split of the right
// side between rules and log, and the wheel rule of the rules viewport.
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

#include "qiv_pc_control/account/support_badge.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/constants.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/screen_dpi.hpp"
#include "qiv_version/version.hpp"

namespace qiv_pc_control {

namespace {

// Passes the view's size explicitly, so the text does not need a terminating null.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Makes a label and gives it the named style through set_style.
QLabel* styled_label(const QString& text, std::string_view style, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  set_style(label, style);
  return label;
}

// Every header button shows the pointing-hand cursor.
QPushButton* button(const QString& text, QWidget* parent = nullptr) {
  auto* b = new QPushButton(text, parent);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// Scales the mobile CSS width from the base DPI to `dpi` with round-half-even, and never returns
// less than 1. At one and a half times the base DPI, the result is one and a half times the CSS
// width.
int target_browser_client_width(int dpi) {
  return static_cast<int>(std::max(1LL, round_half_even(static_cast<double>(MOBILE_VIEWPORT_CSS_WIDTH) * dpi /
                                                        WINDOWS_BASE_DPI)));
}

// The log gets what is left after the rules and the fixed part of the AUTO panel, capped at the
// preferred height. The compact minimum still wins when nothing is left, because available is
// clamped at 0.
int _target_auto_log_pixels(long long total_height, long long rules_height, long long auto_fixed_height) {
  const long long available = std::max(0LL, total_height - rules_height - auto_fixed_height);
  return static_cast<int>(
      std::max<long long>(AUTO_LOG_COMPACT_MIN_PIXELS, std::min<long long>(AUTO_LOG_PREFERRED_PIXELS, available)));
}

// The sash is the height of the rules pane: at most what the rules need, otherwise what remains
// after the log and the fixed part, and never below 1. For example, total 600, rules 500, fixed
// 100 gives available 0, so the log is the compact minimum m and the sash is min(500, 500 − m).
int right_pane_sash(int total, int rules, int fixed) {
  const int log = _target_auto_log_pixels(total, rules, fixed);
  return std::min(rules, std::max(1, total - (log + fixed)));
}

// One unit per 120 of angle delta, with the sign flipped so that wheel-up scrolls up. 240 gives −2
// and −200 gives 1, while 60 truncates to 0 and then becomes −1, so a partial notch still moves
// one unit.
int rules_wheel_units(int delta) {
  if (delta == 0) return 0;
  const int units = -(delta / 120);  // C++ division truncates towards zero
  if (units != 0) return units;
  return delta > 0 ? -1 : 1;
}

// The header is built first because build_header adds itself to this layout. Both sides must exist
// before the splitter takes them.
void App::build() {
  auto* shell = new QVBoxLayout(root);
  shell->setContentsMargins(8, 8, 8, 8);
  shell->setSpacing(8);
  auto* shell_widget = root.data();
  build_header(shell_widget);

  main_paned = new QSplitter(Qt::Horizontal, root);
  main_paned->setChildrenCollapsible(false);
  main_paned->setHandleWidth(6);
  shell->addWidget(main_paned, 1);

  build_browser_side();
  build_right_side();

  main_paned->addWidget(browser_side);
  main_paned->addWidget(right_paned);
  // The browser side keeps its width when the window grows; the right side takes all the extra
  // space.
  main_paned->setStretchFactor(0, 0);
  main_paned->setStretchFactor(1, 1);

  // The hook returns false, so the root still handles these events. It only decides whether the
  // browser width needs a new sync.
  hooks_.push_back(std::make_unique<EventHook>(root, [this](QObject*, QEvent* e) {
    const auto t = e->type();
    if (t == QEvent::Resize || t == QEvent::Move || t == QEvent::ScreenChangeInternal || t == QEvent::Show) {
      run_guarded("App._on_root_layout_configure", [this] { _on_root_layout_configure(); }, error_reporter());
    }
    return false;
  }));
  // The width is synced once at delay 0 (flagged true) and again after 100 ms, after the window
  // has its real size.
  _schedule_root_after(0, [this] { _sync_browser_layout_width(); }, true, "App._sync_browser_layout_width");
  _schedule_root_after(100, [this] { _sync_browser_layout_width(); }, false, "App._sync_browser_layout_width");
}

void App::build_header(QWidget* shell_widget) {
  auto* header = new QFrame(shell_widget);
  header->setObjectName("qivHeader");
  header->setStyleSheet("QFrame#qivHeader { background-color: #0D1419; border: 1px solid #26323A; }");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 7, 12, 7);
  row->setSpacing(0);
  // The cast relies on build having set a QVBoxLayout on shell_widget before this call.
  static_cast<QVBoxLayout*>(shell_widget->layout())->addWidget(header);

  _main_emblem_image = load_emblem_image(34);
  auto* emblem = new QLabel(header);
  emblem->setStyleSheet("background-color: #0D1419;");
  // Without an emblem image, an empty 34×20 label keeps the title at the same place.
  if (_main_emblem_image) {
    emblem->setPixmap(*_main_emblem_image);
  } else {
    emblem->setFixedSize(34, 20);
  }
  row->addWidget(emblem);
  row->addSpacing(8);
  row->addWidget(styled_label("QIV", "TopbarBrand.TLabel", header));
  row->addSpacing(14);
  row->addWidget(styled_label(q(MAIN_WINDOW_TITLE_PREFIX) + q(qiv_version::DISPLAY_VERSION) + "｜网站 + 规则 + AUTO",
                              "TopbarTitle.TLabel", header));
  row->addStretch(1);

  auto* logout = button("退出授权", header);
  auto* credentials = button("PC登录账号", header);
  auto* website = button("打开手机模式网站", header);
  support_button = button("客服", header);
  // Each button's action runs under run_guarded with its own name and error_reporter(), so a throw
  // in a part does not leave the slot.
  QObject::connect(logout, &QPushButton::clicked, [this] {
    run_guarded("App.logout_api", [this] { parts.logout_api(*this); }, error_reporter());
  });
  QObject::connect(credentials, &QPushButton::clicked, [this] {
    run_guarded("App.open_credentials", [this] { parts.open_credentials(*this); }, error_reporter());
  });
  QObject::connect(website, &QPushButton::clicked, [this] {
    run_guarded("App.open_mobile_browser", [this] { parts.open_mobile_browser(*this); }, error_reporter());
  });
  QObject::connect(support_button, &QPushButton::clicked, [this] {
    run_guarded("App.open_support_dialog", [this] { parts.open_support_dialog(*this); }, error_reporter());
  });
  // The buttons are added in this order, from left to right, each followed by 7 pixels.
  for (QPushButton* b : {logout, credentials, website, support_button.data()}) {
    row->addWidget(b);
    row->addSpacing(7);
  }
  row->addSpacing(5);
  account_label = styled_label("当前账号：" + QString::fromStdString(api_display_username), "TopbarMuted.TLabel", header);
  row->addWidget(account_label);

  // The unread badge is drawn and placed by the account part; a click opens support.
  auto* badge = new SupportBadge(header);
  support_badge = badge;
  // A press on the badge opens support and returns true, so the badge never sees the press itself.
  hooks_.push_back(std::make_unique<EventHook>(badge, [this](QObject*, QEvent* e) {
    if (e->type() != QEvent::MouseButtonPress) return false;
    run_guarded("App.open_support_dialog", [this] { parts.open_support_dialog(*this); }, error_reporter());
    return true;
  }));
  // The support window reports that its messages were read.
  hooks_.push_back(std::make_unique<EventHook>(root, [this](QObject*, QEvent* e) {
    // Only the custom event type posted by the support window is taken. Every other root event
    // passes on.
    if (e->type() != support_messages_read_event_type()) return false;
    run_guarded("App._support_messages_read_event", [this] { parts.support_messages_read(*this); },
                error_reporter());
    return true;
  }));
  // The badge starts with an unread count of 0 until the account part reports one.
  parts.set_support_badge(*this, 0);
}

void App::build_browser_side() {
  const int width = _target_browser_client_width();
  browser_side = new QGroupBox("QIV 网站｜真实 Chrome 手机模式");
  // The initial width is only a resize; the minimum widths are set again by
  // _sync_browser_layout_width once the DPI is known.
  browser_side->resize(width + BROWSER_PANEL_EXTRA_PIXELS, browser_side->height());
  auto* grid = new QGridLayout(browser_side);
  grid->setContentsMargins(7, 5, 7, 5);
  grid->setVerticalSpacing(5);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(0, 1);

  // The embedded Chrome window's parent: a native window from the start, without
  // making its ancestors native.
  browser_host = new QWidget(browser_side);
  browser_host->setObjectName("qivBrowserHost");
  // WA_DontCreateNativeAncestors together with WA_NativeWindow gives the host its own native
  // handle while the group box and the root stay non-native.
  browser_host->setAttribute(Qt::WA_DontCreateNativeAncestors);
  browser_host->setAttribute(Qt::WA_NativeWindow);
  browser_host->setAttribute(Qt::WA_StyledBackground, true);
  browser_host->setStyleSheet(q("QWidget#qivBrowserHost { background-color: " + std::string(UI_SURFACE) +
                                "; border: 1px solid " + std::string(UI_GOLD_BORDER) + "; }"));
  browser_host->setMinimumWidth(width);
  grid->addWidget(browser_host, 0, 0);

  // The cover is a child of the host; the resize hook below keeps it over the host's whole
  // rectangle.
  browser_loading_cover = new QLabel("正在加载 QIV 网站……", browser_host);
  browser_loading_cover->setAlignment(Qt::AlignCenter);
  browser_loading_cover->setStyleSheet(q("background-color: " + std::string(UI_SURFACE) + "; color: " +
                                         std::string(UI_MUTED) + "; font-size: 11pt;"));
  hooks_.push_back(std::make_unique<EventHook>(browser_host, [this](QObject*, QEvent* e) {
    if (e->type() == QEvent::Resize) {
      if (browser_loading_cover) browser_loading_cover->setGeometry(browser_host->rect());
      run_guarded("App._on_browser_host_resize", [this] { parts.on_browser_host_resize(*this); }, error_reporter());
    }
    return false;
  }));

  auto* status_row = new QWidget(browser_side);
  set_style(status_row, "Panel.TFrame");
  auto* status_layout = new QHBoxLayout(status_row);
  status_layout->setContentsMargins(0, 0, 0, 0);
  status_layout->setSpacing(5);
  auto* dot = styled_label("●", "Panel.TLabel", status_row);
  dot->setStyleSheet(q("color: " + std::string(UI_SUCCESS) + ";"));
  status_layout->addWidget(dot);
  browser_status_label = styled_label(QString(), "PanelMuted.TLabel", status_row);
  status_layout->addWidget(browser_status_label, 1);
  grid->addWidget(status_row, 1, 0);
  // browser_status_label is assigned above, so this call also sets the label's text.
  set_browser_status("Chrome 手机模式：准备中…");

  // The maintenance notice starts hidden and unset.
  website_maintenance_active = false;
  website_maintenance_notice = styled_label(QString(), "Panel.TLabel", browser_side);
  website_maintenance_notice->setStyleSheet(q("color: " + std::string(UI_GOLD_BRIGHT) + ";"));
  website_maintenance_notice->setWordWrap(true);
  website_maintenance_notice->setMaximumWidth(480);
  grid->addWidget(website_maintenance_notice, 2, 0);
  website_maintenance_notice->hide();
}

void App::build_right_side() {
  // The splitter has no parent yet; build adds it to main_paned, which makes it a child there.
  right_paned = new QSplitter(Qt::Vertical);
  right_paned->setChildrenCollapsible(false);
  right_paned->setHandleWidth(6);

  rules_viewport = new QScrollArea;
  rules_viewport->setFrameShape(QFrame::NoFrame);
  rules_viewport->setWidgetResizable(true);
  // With widgetResizable set and no horizontal bar, the rules panel always follows the viewport's
  // width.
  rules_viewport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rules_viewport->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  rules_viewport->setContentsMargins(6, 0, 2, 5);
  rules_panel = new QWidget;
  rules_panel->setContentsMargins(0, 0, 4, 0);
  rules_viewport->setWidget(rules_panel);
  // The hook watches the viewport. It returns true only when it scrolled; otherwise the scroll
  // area's own wheel handling runs.
  hooks_.push_back(std::make_unique<EventHook>(rules_viewport->viewport(), [this](QObject* watched, QEvent* e) {
    if (e->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(e);
    bool scrolled = false;
    run_guarded("App._on_rules_viewport_mousewheel",
                [&] { scrolled = _on_rules_viewport_mousewheel(static_cast<QWidget*>(watched), wheel->angleDelta().y()); },
                error_reporter());
    if (scrolled) e->accept();
    return scrolled;
  }));

  auto_panel = new QWidget;
  auto_panel->setContentsMargins(6, 5, 2, 0);

  right_paned->addWidget(rules_viewport);
  right_paned->addWidget(auto_panel);
  // These stretch factors only matter on resize; the actual split is set by
  // _sync_right_pane_layout.
  right_paned->setStretchFactor(0, 0);
  right_paned->setStretchFactor(1, 1);

  // The parts fill the two panels. _sync_right_pane_layout returns early until log_box and the
  // panels exist, and it reads their size hints.
  parts.build_rules(*this, rules_panel);
  parts.build_auto(*this, auto_panel);

  hooks_.push_back(std::make_unique<EventHook>(right_paned, [this](QObject*, QEvent* e) {
    if (e->type() == QEvent::Resize) {
      run_guarded("App._on_right_paned_configure", [this] { _on_right_paned_configure(); }, error_reporter());
    }
    return false;
  }));
  // The split is synced at 0 ms (flagged true), 100 ms and 300 ms, because the size hints settle
  // as the panels lay out.
  for (auto [delay, idle] : {std::pair{0, true}, std::pair{100, false}, std::pair{300, false}}) {
    _schedule_root_after(delay, [this] { _sync_right_pane_layout(); }, idle, "App._sync_right_pane_layout");
  }
}

// The text is kept even when the label is not there yet.
void App::set_browser_status(const QString& text) {
  browser_status = text;
  if (browser_status_label) browser_status_label->setText(text);
}

// --- browser-side width ---------------------------------------------------------------

int root_screen_dpi(App& app) {
  // Returns the logical DPI of the root's screen, rounded half to even with a minimum of 1. It
  // returns 0 when there is no root or screen, or when the reading is not finite or not positive.
  QScreen* screen = app.root ? app.root->screen() : nullptr;
  if (screen) {
    const double dpi = screen->logicalDotsPerInch();
    if (std::isfinite(dpi) && dpi > 0) return static_cast<int>(std::max(1LL, round_half_even(dpi)));
  }
  return 0;
}

// The parts' window_dpi hook comes first; a throw or a non-positive answer falls through to the
// screen, and then to WINDOWS_BASE_DPI.
int App::_current_window_dpi() {
  try {
    const int asked = parts.window_dpi ? parts.window_dpi(*this) : 0;
    if (asked > 0) return asked;
  } catch (const std::exception&) {
  }
  const int screen = root_screen_dpi(*this);
  return screen > 0 ? screen : WINDOWS_BASE_DPI;
}

int App::_target_browser_client_width() { return target_browser_client_width(_current_window_dpi()); }

void App::_sync_browser_layout_width() {
  // This run is the pending timer, so its handle is cleared before anything else.
  browser_layout_after = std::nullopt;
  if (!main_paned || !browser_side || !browser_host) return;
  const int dpi = _current_window_dpi();
  const int width = target_browser_client_width(dpi);
  browser_layout_dpi = dpi;
  browser_host->setMinimumWidth(width);
  browser_side->setMinimumWidth(width + BROWSER_PANEL_EXTRA_PIXELS);
  const int side = width + BROWSER_PANEL_EXTRA_PIXELS;
  const int total = main_paned->width();
  // The browser side gets exactly its width and the right side gets the rest minus the handle. For
  // example, total 1200, side 500 and handle 6 leave 694.
  main_paned->setSizes({side, std::max(1, total - side - main_paned->handleWidth())});
}

void App::_on_root_layout_configure() {
  const int dpi = _current_window_dpi();
  // Nothing is done while the DPI matches the last sync. Otherwise the pending sync is cancelled
  // and a new one is set 50 ms out, so a burst of move or resize events gives one sync.
  if (browser_layout_dpi && *browser_layout_dpi == dpi) return;
  _cancel_root_after(browser_layout_after);
  browser_layout_after =
      _schedule_root_after(50, [this] { _sync_browser_layout_width(); }, false, "App._sync_browser_layout_width");
}

// --- right-side split ----------------------------------------------------------------------

void App::_on_right_paned_configure() {
  // Each resize restarts a 30 ms wait, so only the last of a series of resizes syncs the split.
  _cancel_root_after(right_layout_after);
  right_layout_after =
      _schedule_root_after(30, [this] { _sync_right_pane_layout(); }, false, "App._sync_right_pane_layout");
}

void App::_sync_right_pane_layout() {
  right_layout_after = std::nullopt;
  if (!right_paned || !log_box || !rules_panel || !rules_viewport || !auto_panel) return;
  const int total = right_paned->height();
  // A height of 1 or less means the splitter is not laid out yet.
  if (total <= 1) return;
  // The rules height is the panel's preferred height plus what the scroll area adds around its
  // viewport.
  const int rules = std::max(0, rules_panel->sizeHint().height()) +
                    std::max(0, rules_viewport->height() - rules_viewport->viewport()->height());
  // The fixed part is the AUTO panel's preferred height minus the log box's, so only the log grows
  // or shrinks.
  const int fixed = std::max(0, auto_panel->sizeHint().height() - log_box->sizeHint().height());
  const int sash = right_pane_sash(total, rules, fixed);
  right_paned->setSizes({sash, std::max(1, total - sash - right_paned->handleWidth())});
}

// --- rules viewport wheel ---------------------------------------------------------------------

bool App::_on_rules_viewport_mousewheel(QWidget* target, int delta) {
  if (!rules_viewport) return false;
  bool inside = false;
  // Walks from the target up its parents, and scrolls only when the event came from the viewport,
  // the panel or the scroll area.
  for (QWidget* w = target; w; w = w->parentWidget()) {
    if (w == rules_viewport || w == rules_viewport->viewport() || w == rules_panel) {
      inside = true;
      break;
    }
  }
  if (!inside) return false;
  const int units = rules_wheel_units(delta);
  if (units == 0) return false;
  // One unit is a tenth of the visible height.
  const int unit_pixels = std::max(1, rules_viewport->viewport()->height() / 10);
  QScrollBar* bar = rules_viewport->verticalScrollBar();
  // With a 450-pixel viewport, one unit is 45 pixels, so wheel-up by two notches moves the bar by
  // −90. The scroll bar clamps the value to its range.
  bar->setValue(bar->value() + units * unit_pixels);
  return true;
}

}  // namespace qiv_pc_control
