#pragma once
// Start of the control program QIV: the run mode chosen from the environment (it
// reads no command line), and the login loop of the window mode. Each login gets a
// new hidden root window and a new App; leaving its event loop ends the program
// unless the user logged out, which starts the next login.
#include <memory>
#include <string>
#include <string_view>

#include "qiv_api_auth/session.hpp"
#include "qiv_pc_control/prompt.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

class QWidget;

namespace qiv_pc_control {

// An environment switch is on when its value, stripped, is exactly "1".
bool env_switch_on(std::string_view name);

// The login gate: the logged-in manager, or null when the user left without a
// session (authorize_before_start: the saved session when "自动登录" is on, else the
// login dialog).
using LoginGate = std::shared_ptr<qiv_api_auth::AuthManager>(QWidget* root);
qiv::HookSlot<LoginGate>& login_gate_slot();

// The two built-in self-tests (filled by the GUI self-tests). The hand-off self-test
// returns its result map or throws; the HTTPS self-test prints its own line and
// returns the exit status.
qiv::HookSlot<qiv::Json()>& chrome_handoff_smoke_slot();
qiv::HookSlot<int()>& https_smoke_slot();

// Makes the hidden root window of each login (a new top-level QWidget).
qiv::HookSlot<QWidget*()>& root_window_factory_slot();

// The boxes of the entry (login failure, start failure).
qiv::HookSlot<Prompts()>& entry_prompts_slot();

// Process-wide settings made once before the first window; no-ops outside Windows.
void enable_windows_dpi_awareness();
bool set_windows_app_user_model_id();

// The mode chosen from the environment: the exit status of the process. Creates the
// application object only for the window mode.
int run_startup_dispatch(int argc, char** argv);
// The window mode: 0 after the window was closed or the login was left, 1 after a
// failed login gate or a main window that could not be built.
int run_control_application(int argc, char** argv);

}  // namespace qiv_pc_control
