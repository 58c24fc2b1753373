#pragma once
// The validation badge of the rule status box: one word for the state of the last
// analysis ("valid", "invalid", anything else neutral), in the state's colours.
#include <string>
#include <string_view>

namespace qiv_pc_control {

class App;

struct BadgeLook {
  std::string_view text, background, foreground;
};
// The look of a state; an unknown state looks neutral.
BadgeLook badge_look(std::string_view state);

// `text` is the caller's sentence and is not shown; does nothing before the panel exists.
void _set_rule_validation_status(App& app, const std::string& text, const std::string& state = "neutral");

}  // namespace qiv_pc_control
