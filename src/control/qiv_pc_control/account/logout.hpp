#pragma once
// Logout ("退出授权", or a login the service reports invalid): no question, also while
// the runner runs. Shutdown of the window's timers and polling, the runner stopped,
// the dedicated browser ended, the session ended at the service and deleted here in
// every case, then the root window destroyed with `api_logout_requested` set, so
// the entry loop shows the login gate again.
namespace qiv_pc_control {

class App;

void logout_api(App& app);

}  // namespace qiv_pc_control
