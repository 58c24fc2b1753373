/*
 * Chooses by environment switches between the two self-tests and the control application. The
 * application runs as a login loop. Each round builds a hidden root, asks the login gate for an
 * auth manager, builds App on that root and runs the Qt event loop until the root is destroyed. A
 * logout requested in App starts another round; every other ending returns. Each step goes through
 * a hook slot that is looked up when it is used.
 */
#include "qiv_pc_control/entry.hpp"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/termination_signal.hpp"
#include "qiv_pc_control/account/login_dialog.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/gui_heartbeat.hpp"
#include "qiv_pc_control/selftest/chrome_handoff_smoke.hpp"
#include "qiv_pc_control/selftest/https_smoke.hpp"
#include "qiv_pc_control/theme.hpp"
#include "qiv_pc_control/widget_report.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

bool env_switch_on(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  // Only "1", after stripping, turns a switch on; unset, empty, "0" or "true" leave it off.
  return v && qiv::text::strip(v) == "1";
}

qiv::HookSlot<LoginGate>& login_gate_slot() {
  static qiv::HookSlot<LoginGate> slot([](QWidget* root) { return authorize_before_start(root); });
  return slot;
}

qiv::HookSlot<qiv::Json()>& chrome_handoff_smoke_slot() {
  static qiv::HookSlot<qiv::Json()> slot([] { return selftest::run_compiled_chrome_handoff_smoke(); });
  return slot;
}

qiv::HookSlot<int()>& https_smoke_slot() {
  static qiv::HookSlot<int()> slot([] { return selftest::run_compiled_https_smoke(); });
  return slot;
}

qiv::HookSlot<QWidget*()>& root_window_factory_slot() {
  static qiv::HookSlot<QWidget*()> slot([]() -> QWidget* { return new QWidget; });
  return slot;
}

qiv::HookSlot<Prompts()>& entry_prompts_slot() {
  static qiv::HookSlot<Prompts()> slot([] { return default_prompts(); });
  return slot;
}

void enable_windows_dpi_awareness() {}

bool set_windows_app_user_model_id() { return false; }

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Keys sorted, ", " and ": " between items, non-ASCII as \u escapes.
std::string sorted_ascii_json(const qiv::Json& value) {
  // The round trip through nlohmann sorts the keys, and the dump's last argument escapes
  // non-ASCII. The loop then adds the spaces. For example, {"b":1,"a":"x,y"} becomes {"a": "x,y",
  // "b": 1}.
  nlohmann::json sorted = nlohmann::json::parse(value.dump());
  std::string compact = sorted.dump(-1, ' ', true);
  std::string out;
  // Tracks being inside a string, and the character after a backslash, so commas, colons and
  // escaped quotes inside strings get no space.
  bool in_string = false, escaped = false;
  for (char c : compact) {
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    out += c;
    if (c == ',' || c == ':') out += ' ';
  }
  return out;
}

int run_chrome_handoff_smoke() {
  // Without this second switch the handoff smoke runs nothing, prints a fixed failure line and
  // returns 2. A thrown error returns 1, and any printed result returns 0.
  if (!env_switch_on("QIV_PC_COMPILED_SMOKE_TEST")) {
    print_line(R"(CHROME_HANDOFF_COMPILED_SMOKE={"ok":false,"error":"SMOKE_GUARD_REQUIRED"})");
    return 2;
  }
  qiv::Json result;
  try {
    result = chrome_handoff_smoke_slot().get()();
  } catch (const std::exception& e) {
    // Only the error's kind name reaches the output, never its message.
    print_line("CHROME_HANDOFF_COMPILED_SMOKE={\"ok\": false, \"error\": \"" + error_kind_name(e) + "\"}");
    return 1;
  }
  print_line("CHROME_HANDOFF_COMPILED_SMOKE=" + sorted_ascii_json(result));
  return 0;
}

// Shows a box and mirrors it on standard error (there is no console on Windows, but
// a log collector may read it here).
void show_failure(const Prompts& prompts, QWidget* parent, const std::string& title, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), qiv::console_safe(message).c_str());
  std::fflush(stderr);
  prompts.show_error(parent, title, message);
}

}  // namespace

int run_startup_dispatch(int argc, char** argv) {
  // When both switches are on, the handoff smoke runs.
  if (env_switch_on("QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE")) return run_chrome_handoff_smoke();
  if (env_switch_on("QIV_PC_COMPILED_HTTPS_SMOKE")) return https_smoke_slot().get()();
  return run_control_application(argc, argv);
}

int run_control_application(int argc, char** argv) {
  // The program reads no command line: Qt gets the program name alone, so that no
  // argument can change its platform, style or anything else.
  static int qt_argc = 1;
  // Both are static because QApplication keeps referring to argc and argv for as long as it lives.
  static char* qt_argv[] = {argc > 0 ? argv[0] : const_cast<char*>("QIV"), nullptr};
  std::unique_ptr<QApplication> own_app;
  // An existing QApplication is reused without being owned. One made here ends when this function
  // returns.
  if (!QApplication::instance()) own_app = std::make_unique<QApplication>(qt_argc, qt_argv);
  // Closing a window, such as the login dialog, never ends the event loop; only the root's
  // destroyed signal below does.
  QApplication::setQuitOnLastWindowClosed(false);
  install_widget_report(QApplication::instance());
  install_gui_heartbeat(QApplication::instance());
  enable_windows_dpi_awareness();
  set_windows_app_user_model_id();
  const Prompts prompts = entry_prompts_slot().get()();

  while (true) {
    // A fresh hidden root per login: nothing shows until the main window is complete.
    QWidget* root = root_window_factory_slot().get()();
    // Closing must not delete the root by itself; the failure paths below delete it explicitly.
    root->setAttribute(Qt::WA_DeleteOnClose, false);
    configure_black_gold_theme(root);
    apply_main_window_icon(root);

    std::shared_ptr<qiv_api_auth::AuthManager> manager;
    try {
      manager = login_gate_slot().get()(root);
    } catch (const std::exception& e) {
      show_failure(prompts, root, "QIV 登录失败", user_message(e));
      release_main_window_icon(root);
      delete root;
      return 1;
    }
    // A null manager means no login took place, which ends the program with 0.
    if (!manager) {
      release_main_window_icon(root);
      delete root;
      return 0;
    }

    std::unique_ptr<App> app;
    try {
      app = std::make_unique<App>(root, manager);
    } catch (const std::exception& e) {
      // Never silent: a window that cannot be built says why.
      show_failure(prompts, root, "QIV 启动失败", user_message(e));
      release_main_window_icon(root);
      delete root;
      return 1;
    }

    // Destroying the root is what ends QApplication::exec for this round.
    QObject::connect(root, &QObject::destroyed, [] { QCoreApplication::exit(0); });
    root->show();
    root->raise();
    {
      // SIGTERM / SIGINT close the window as the close button would, without the
      // question: the embedded browser window goes back to the desktop before the host
      // goes, and an owned browser is ended.
      std::unique_ptr<QSocketNotifier> termination;
      const int fd = qiv::platform::install_termination_signal_pipe();
      if (fd >= 0) {
        termination = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(termination.get(), &QSocketNotifier::activated, [fd, window = app.get()] {
          // The pipe is drained first so that one signal triggers one close, not repeated
          // activations.
          qiv::platform::drain_termination_signal_pipe(fd);
          run_guarded("App.close_without_question", [window] { window->close_without_question(); },
                      window->error_reporter());
        });
      }
      QApplication::exec();
      // The notifier goes before the signal handling is uninstalled, so it never watches a
      // released descriptor.
      termination.reset();
      qiv::platform::uninstall_termination_signals();
    }
    // The flag is read before App is destroyed. A logout loops back to a new root and login;
    // anything else returns 0.
    const bool logout = app->api_logout_requested;
    app.reset();
    if (!logout) return 0;
  }
}

}  // namespace qiv_pc_control
