#pragma once
// The parts of the main window that other modules supply (rules panel, account
// dialogs, embedded browser, runner supervision, TXT inbox, support chat). Each App
// holds its own copy of this table and calls through it at the moment of each call,
// so a module, a test or a self-test replaces one part on one App without touching
// the others. default_app_parts() (app_parts.cpp) is the program's one wiring of it:
// every entry its production operation, every UiResult event's handler in `ui_handlers`.
//
// idle_app_parts() is the table of tests that fill in only the parts they drive: its
// entries do nothing, answer false, or arm nothing (refresh_rules reads the rules file,
// logout_on_invalid_session is the real one).
#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace qiv_api_auth {
class QivApiError;
}

namespace qiv_pc_control {

class App;

// The runner child as the window sees it.
class RunnerProcess {
 public:
  virtual ~RunnerProcess() = default;
  virtual long long pid() const = 0;
  // The exit code once the process has ended, else none.
  virtual std::optional<int> poll() = 0;
};

// A browser process that the window started itself.
class BrowserProcess {
 public:
  virtual ~BrowserProcess() = default;
  virtual long long pid() const = 0;
  // The exit code once the process has ended, else none.
  virtual std::optional<int> poll() = 0;
  // Asks the process to end (SIGTERM; TerminateProcess on Windows). Throws
  // std::runtime_error when that cannot be sent.
  virtual void terminate() = 0;
  // True when the process ended within the time.
  virtual bool wait_for_exit(int milliseconds) = 0;
};

// The TXT inbox scanner, as far as the window's construction needs it.
class TxtInboxScanner {
 public:
  virtual ~TxtInboxScanner() = default;
  // Creates the inbox folder; throws std::filesystem::filesystem_error.
  virtual void ensure_directory() = 0;
};

// An open dialog that the shutdown closes (the support chat).
class ClosableDialog {
 public:
  virtual ~ClosableDialog() = default;
  virtual void close() = 0;
};

// The nine worker result events and the handler each one reaches.
inline constexpr const char* UI_RESULT_EVENTS[] = {
    "api_auth",      "cloud_rules",          "rule_helper",    "rule_push", "match_catalog",
    "match_catalog_events", "support_unread", "txt_inbox", "txt_inbox_events"};

struct AppParts {
  using Action = std::function<void(App&)>;

  // Rules panel, match-scope selector, rule editor.
  std::function<void(App&, QWidget* rules_panel)> build_rules;
  // Throws what load_doc throws; every caller catches it.
  Action refresh_rules;
  // The panel's status line and the cloud push of a newly saved rule's sentence.
  std::function<void(App&, const std::string& text)> set_rule_sync_status;
  std::function<void(App&, const std::string& source_text)> push_new_rule;
  // Handlers that the rules panel's controls call (match-scope selector, rule editor,
  // TXT inbox): `fetch` and `force_refresh` as the selector takes them.
  std::function<void(App&, bool fetch)> match_scope_mode_changed;
  std::function<void(App&, bool force_refresh)> refresh_match_scope_catalog;
  Action match_scope_match_league_selected;
  Action match_scope_match_league_search;
  Action match_scope_filter_results;
  Action match_scope_add_selected_result;
  Action parse_rule_smart;
  Action load_selected_rule;
  // Called after the "自动读取TXT规则" switch flipped App::txt_inbox_enabled_var.
  Action txt_inbox_switch_changed;

  // Account dialogs. require_api_session is the start's session check, which never
  // waits on the GUI thread: `done(refusal)` runs later on the GUI thread (never after
  // the window closed or went) with null when the start may go on, else the failure
  // that refuses it.
  Action refresh_start_button_state;
  std::function<void(App&, std::function<void(std::exception_ptr refusal)> done)> require_api_session;
  Action start_support_unread_polling;
  std::function<void(App&, bool clear)> stop_support_unread_polling;
  Action schedule_api_auth_tick;
  std::function<void(App&, long long unread)> set_support_badge;
  Action support_messages_read;
  Action logout_api;
  // The logout after the service declared the session dead: shows the error's message
  // under "登录状态已失效", then logs out (logout_api).
  std::function<void(App&, const qiv_api_auth::QivApiError& error)> logout_on_invalid_session;
  Action open_credentials;
  Action open_support_dialog;

  // Embedded browser and app-window recovery.
  // "打开/恢复浏览器", "打开手机模式网站", the automatic open after the start and the
  // re-embedding: begins opening the browser and returns; the outcome shows on the
  // browser's status line. Never waits on the GUI thread.
  Action open_mobile_browser;
  // The start button's browser step: the same open, whose answer reaches `done` on the
  // GUI thread (not after the window closed).
  std::function<void(App&, std::function<void(bool)> done)> open_mobile_browser_off_gui;
  std::function<void(App&, const std::string& reason)> cleanup_owned_chrome;
  Action on_browser_host_resize;
  Action periodic_embed_check;

  // Runner supervision.
  std::function<void(App&, QWidget* auto_panel)> build_auto;
  Action drain_log_queue;
  Action start_auto;
  std::function<void(App&, const std::string& reason, const std::string& caller)> stop_auto;
  Action start_compiled_release_smoke_runner;
  std::function<void(App&, const std::string& text)> append_log;

  // TXT inbox.
  std::function<std::shared_ptr<TxtInboxScanner>()> make_txt_inbox_scanner;
  std::function<bool()> load_txt_inbox_switch;
  std::function<void(App&, bool immediate)> start_txt_inbox_polling;

  // Window DPI of the main window (a positive answer is used; 0 or an error falls back
  // to the screen's dots per inch, then 96).
  std::function<int(App&)> window_dpi;

  // Handlers of UiResult items by event name; an event without one is dropped.
  std::map<std::string, std::function<void(App&, const std::any& outcome)>> ui_handlers;
};

// Every part idle (refresh_rules reads the rules file); for tests.
AppParts idle_app_parts();
// The table a new App starts from: every part its production operation.
AppParts default_app_parts();

}  // namespace qiv_pc_control
