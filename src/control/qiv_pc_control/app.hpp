#pragma once
// The main-window controller: one App per login, on its own hidden root window. It
// binds the account's rules and state files, writes the start record of the control
// log, builds the window, lists the rules, arms its timers, hands worker results to
// their handlers on the GUI thread, and shuts everything down in order when the
// window closes or the user logs out.
//
// Parts that other modules supply are reached through `parts` (app_parts.hpp); the
// boxes it shows go through `prompts`. Every method runs on the GUI thread, except
// post_ui_result and the queues' put, which workers call.
#include <QEvent>
#include <QPointer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qiv_api_auth/session.hpp"
#include "qiv_pc_control/app_parts.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "qiv_pc_control/embedded_browser/app_recovery_probe.hpp"
#include "qiv_pc_control/prompt.hpp"
#include "qiv_pc_control/scheduler.hpp"
#include "qiv_pc_control/theme.hpp"
#include "qiv_pc_control/thread_queue.hpp"
#include "util/json_file.hpp"


namespace qiv_pc_control {

class EventHook;
struct RulesPanelState;

// What a launch's window-hider thread may read of the window, as atomics in an object
// that the thread shares (it may outlive the App): the launch it serves (a number that
// every launch and every cleanup of the owned browser changes), the verified browser's
// process id (0: none) and whether the window is closing.
struct BrowserLaunchWatch {
  std::atomic<uint64_t> launch{0};
  std::atomic<long long> pid{0};
  std::atomic<bool> closing{false};
};

// Size and place of the main window on a work area.
struct MainWindowGeometry {
  int width, height, x, y, min_width, min_height;
  bool operator==(const MainWindowGeometry&) const = default;
};
MainWindowGeometry main_window_geometry(const WorkArea& area);
// "WxH+X+Y" with explicit signs.
std::string geometry_text(int w, int h, int x, int y);

// Browser-side width at a DPI: round(412 × dpi ÷ 96), halves to even, at least 1.
int target_browser_client_width(int dpi);
// Log pane height target of the right-side split, and the sash it gives.
int _target_auto_log_pixels(long long total_height, long long rules_height, long long auto_fixed_height);
int right_pane_sash(int total, int rules, int fixed);
// Rules viewport wheel step in scroll units for a wheel delta (0: not handled).
int rules_wheel_units(int delta);

// The event the support window posts to the main window once its messages were read.
QEvent::Type support_messages_read_event_type();

inline constexpr const char* MAIN_WINDOW_TITLE_PREFIX = "QIV PC 手机模式 v";
std::string main_window_title();

// What stands in, on a window without its constructor's world (App::bare), for the
// control log, the timers, the browser host's native window and the app-window
// recovery exchange. Such a window has no widget, timer, queue, file or window-system
// connection of its own; the browser hand-off self-test drives the embedded-browser
// operations on it.
struct BareWindowStandIns {
  std::function<std::string(std::string_view section, const LogFields& fields)> control_log;
  // Arms nothing (the callback never runs); the answer is the timer id.
  std::function<TimerId(long long delay_ms, const std::string& where)> schedule_after;
  long long host_hwnd = 0;
  std::function<bool()> process_app_window_recovery_request;
};

class App {
 public:
  // Throws std::runtime_error "QIV API 授权必须在创建主程序前完成。" when the manager
  // holds no session (nothing touched then), and every error of the account binding,
  // the folders, the first rules document and the first rule listing.
  App(QWidget* root, std::shared_ptr<qiv_api_auth::AuthManager> api_manager, AppParts parts = default_app_parts(),
      Prompts prompts = default_prompts());
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // A window whose constructor never ran: every field at its default, the parts of
  // default_app_parts(), and the stand-ins in place of its world.
  static std::unique_ptr<App> bare(BareWindowStandIns stand_ins);
  // Set on such a window only.
  std::shared_ptr<const BareWindowStandIns> bare_stand_ins;

  // --- fields set by the constructor ------------------------------------------
  QPointer<QWidget> root;
  std::shared_ptr<qiv_api_auth::AuthManager> api_manager;
  std::string api_display_username;
  bool api_logout_requested = false;
  std::shared_ptr<ClosableDialog> support_dialog;
  bool rule_sync_running = false;
  bool rule_helper_running = false;
  bool api_auth_refreshing = false;
  std::string api_auth_state;
  qiv::Json parsed_rule;
  qiv::Json current_rules = qiv::Json::array();
  std::shared_ptr<RunnerProcess> auto_proc;
  std::map<long long, std::string> runner_stop_reasons;
  std::map<long long, std::string> runner_reported_exit_reasons;
  std::map<long long, std::string> runner_recorded_exits;
  // Reader threads keep a copy of this handle (never the App).
  SharedQueue<RunnerOutputEvent> log_queue;
  bool closing = false;
  std::optional<long long> chrome_pid;
  std::optional<unsigned long> chrome_hwnd;
  // The browser this window launched last, the executable of that launch, and a
  // browser it handed over to with that browser's start time (the ownership proof).
  std::shared_ptr<BrowserProcess> chrome_proc;
  std::string _chrome_launch_executable;
  std::optional<long long> _chrome_adopted_pid;
  std::optional<uint64_t> _chrome_adopted_creation_time;
  bool chrome_reveal_pending = false;
  std::shared_ptr<BrowserLaunchWatch> chrome_launch_watch = std::make_shared<BrowserLaunchWatch>();
  // A launch proven off the GUI thread, for the open_mobile_browser that follows it: the
  // identity and the window handles from before its start.
  std::optional<qiv::Json> _chrome_launched_identity;
  std::optional<std::set<long long>> _chrome_launch_windows_before;
  // Expires with this App: a result posted back from a worker checks it first.
  std::shared_ptr<int> lifetime = std::make_shared<int>(0);
  // While the browser is being opened, and who waits for the answer.
  bool browser_opening = false;
  std::vector<std::function<void(bool)>> browser_open_waiters;
  // Between the start button's click and the runner's spawn (session check, browser
  // step, then the pause before the spawn). A stop meanwhile moves the generation on, and the pending
  // start then ends without a runner.
  bool auto_starting = false;
  long long auto_start_generation = 0;
  // While a stop waits for the runner to end.
  bool runner_stopping = false;
  std::string last_chrome_embed_failure;
  // While the embed check's validation of the browser runs on its worker thread.
  bool embed_check_asking = false;
  long long app_recovery_generation = 0;
  // The one app-window recovery worker (its result slot) and what a recovery uses of
  // the world (replaceable per window).
  std::shared_ptr<AppRecoveryWorker> app_recovery_worker;
  AppRecoveryOps app_recovery_ops = default_app_recovery_ops();
  std::optional<int> browser_layout_dpi;
  // Workers keep a copy of this handle (never the App) to post their results.
  SharedQueue<UiResult> ui_result_queue;
  // The ten named timers.
  TimerId ui_queue_after_id, log_drain_after_id, api_auth_after_id, embed_after_id, browser_start_after_id,
      smoke_after_id, browser_layout_after, right_layout_after, support_unread_poll_after_id, txt_inbox_after_id;
  bool support_unread_request_in_flight = false;
  bool support_unread_refresh_pending = false;
  long long support_unread_generation = 0;
  std::string support_unread_account_key;
  long long support_unread_count = 0;
  std::shared_ptr<TxtInboxScanner> txt_inbox_scanner;
  bool txt_inbox_enabled_var = false;
  bool txt_inbox_worker_running = false;

  // --- widgets of the window build ---------------------------------------------
  QPointer<QSplitter> main_paned, right_paned;
  QPointer<QGroupBox> browser_side;
  QPointer<QWidget> browser_host;
  // browser_host's native window (the embedded browser's parent), read once.
  long long host_hwnd = 0;
  QPointer<QLabel> browser_loading_cover;
  QPointer<QLabel> browser_status_label;
  QString browser_status;
  bool website_maintenance_active = false;
  QPointer<QLabel> website_maintenance_notice;
  QPointer<QScrollArea> rules_viewport;
  QPointer<QWidget> rules_panel, auto_panel;
  QPointer<QPushButton> support_button;
  QPointer<QWidget> support_badge;
  std::optional<QPixmap> _main_emblem_image;
  QPointer<QLabel> account_label;
  // Filled by the AUTO panel.
  QPointer<QPushButton> start_btn, stop_btn;
  QPointer<QLabel> auto_status_label, account_status_label, account_notice_label;
  QPointer<QPlainTextEdit> log_box;
  // The rules panel's widgets and fields (rules_panel/panel_state.hpp); null until
  // the panel is built.
  std::shared_ptr<RulesPanelState> rules_ui;

  AppParts parts;
  Prompts prompts;

  // --- guarded scheduler --------------------------------------------------------
  bool _root_is_alive() const;
  TimerId _schedule_root_after(long long delay_ms, std::function<void()> callback, bool idle = false,
                               const std::string& where = "App.timer");
  void _cancel_root_after(TimerId id);
  void _cancel_all_after_callbacks();
  RootScheduler& scheduler() { return *scheduler_; }

  // --- worker results, shutdown ---------------------------------------------------
  // Thread-safe.
  void post_ui_result(std::string event, std::any outcome);
  void _drain_ui_queue();
  void _begin_shutdown();
  // The window manager's close request.
  void on_close();
  // SIGTERM or SIGINT: the close without the question (a running runner is stopped).
  void close_without_question();
  // Ends the root window (the login cycle's event loop then returns).
  void destroy_root();
  bool root_destroyed() const { return root_destroyed_; }

  // --- logging ------------------------------------------------------------------
  // write_control_log, else a fall-back line; also shown in the log pane once it
  // exists. Never fails.
  std::string _control_log(std::string_view section, const LogFields& fields = {});
  // A callback's error: one line on standard error and a control-log block.
  void report_callback_error(const std::string& where, const std::exception& error);
  ErrorReporter error_reporter();

  // --- parts called through the table ----------------------------------------------
  void refresh_rules();

  // --- layout ----------------------------------------------------------------------
  void build();
  int _current_window_dpi();
  int _target_browser_client_width();
  void _sync_browser_layout_width();
  void _on_root_layout_configure();
  void _on_right_paned_configure();
  void _sync_right_pane_layout();
  // Wheel over the window: true when it scrolled the rules viewport (the event then
  // stops there).
  bool _on_rules_viewport_mousewheel(QWidget* target, int delta);
  void set_browser_status(const QString& text);

 private:
  struct BareTag {};
  App(BareTag, BareWindowStandIns stand_ins);
  void close_window(bool ask);
  void build_header(QWidget* shell);
  void build_browser_side();
  void build_right_side();
  void arm_start_timers();

  std::unique_ptr<RootScheduler> scheduler_;
  bool after_callbacks_cancelled_ = false;
  bool root_destroyed_ = false;
  std::vector<std::unique_ptr<EventHook>> hooks_;
};

// Runs `work` on a worker thread, then `then(app, result)` on the GUI thread, unless
// the window went or began closing meanwhile.
template <class R>
void run_then_on_window(App& app, std::function<R()> work, std::function<void(App&, R)> then) {
  std::weak_ptr<int> alive = app.lifetime;
  App* owner = &app;
  run_then_on_gui<R>(std::move(work), [alive, owner, then = std::move(then)](R result) {
    if (alive.expired() || owner->closing) return;
    then(*owner, std::move(result));
  });
}

}  // namespace qiv_pc_control
