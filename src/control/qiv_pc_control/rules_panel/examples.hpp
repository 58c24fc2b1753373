#pragma once
// The rule examples on screen: the panel's read-only examples box, narrowed by its
// category box, and the examples window ("查看示例"), a non-blocking modal window of
// worked examples whose "使用此示例" puts an example into the rule input. At most one
// examples window exists; it is recorded in RulesPanelState::rule_examples_dialog.
#include <string>

class QDialog;

namespace qiv_pc_control {

class App;
struct WorkArea;

inline constexpr const char* RULE_EXAMPLES_TITLE = "QIV - 规则示例";
inline constexpr int RULE_EXAMPLES_WIDTH = 760;
inline constexpr int RULE_EXAMPLES_HEIGHT = 600;

// Fills the examples box for the chosen category, read-only, scrolled to the top.
void _refresh_rule_examples(App& app);

// The top-left corner of the examples window: centred over the main window's client
// area (rx, ry, rw, rh) and moved into the work area where it fits.
std::pair<int, int> rule_examples_position(int rx, int ry, int rw, int rh, const WorkArea& area);

// Raises the open window, or builds and opens a new one; returns it.
QDialog* show_rule_examples(App& app);
// Puts the example's text (stripped) into the input, focuses the input, closes the window.
void _use_rule_example(App& app, const std::string& rule_text);
// Closes the open window, if any.
void _close_rule_examples_dialog(App& app);

}  // namespace qiv_pc_control
