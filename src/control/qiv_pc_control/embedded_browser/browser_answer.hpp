#pragma once
// One identity check of the dedicated browser (its DevTools requests) off the GUI
// thread, with its answer handed back to the GUI thread.
#include <exception>
#include <functional>

#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// The browser's answer to one validate_dedicated_browser: the identity, or the failure.
struct BrowserAnswer {
  qiv::Json identity;
  std::exception_ptr error;
};

// Any thread: the check, its failure caught into the answer.
BrowserAnswer ask_dedicated_browser(const qiv_pc_chrome_identity::BrowserDemand& demand);

// GUI thread: the check on a worker thread, then `then(app, answer)` on the GUI thread
// unless the window went or is closing meanwhile. A bare window (no event loop) does
// both within the call. Throws std::system_error when no thread can be started.
void ask_dedicated_browser_off_gui(App& app, const qiv_pc_chrome_identity::BrowserDemand& demand,
                                   std::function<void(App&, const BrowserAnswer&)> then);

}  // namespace qiv_pc_control
