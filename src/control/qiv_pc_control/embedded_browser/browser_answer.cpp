/*
 * Turns one validate_dedicated_browser into data: ask_dedicated_browser catches any exception into
 * the answer, and the off-GUI variant runs it through run_then_on_window, or inline when
 * app.bare_stand_ins is set.
 */
#include "qiv_pc_control/embedded_browser/browser_answer.hpp"

#include <memory>

#include "qiv_pc_control/app.hpp"

namespace qiv_pc_control {

BrowserAnswer ask_dedicated_browser(const qiv_pc_chrome_identity::BrowserDemand& demand) {
  try {
    return {qiv_pc_chrome_identity::validate_dedicated_browser(demand), nullptr};
  } catch (...) {
    return {qiv::Json(), std::current_exception()};
  }
}

void ask_dedicated_browser_off_gui(App& app, const qiv_pc_chrome_identity::BrowserDemand& demand,
                                   std::function<void(App&, const BrowserAnswer&)> then) {
  if (app.bare_stand_ins) return then(app, ask_dedicated_browser(demand));
  run_then_on_window<BrowserAnswer>(app, [demand] { return ask_dedicated_browser(demand); },
                                    [then = std::move(then)](App& app, BrowserAnswer answer) { then(app, answer); });
}

}  // namespace qiv_pc_control
