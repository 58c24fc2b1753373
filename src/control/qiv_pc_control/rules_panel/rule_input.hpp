#pragma once
// The rule input box: its placeholder sentence (real text in a grey foreground, not a
// placeholder property, so that it behaves the same on every platform) and the two
// functions through which every other part reads and replaces what the user wrote.
#include <string>
#include <string_view>

namespace qiv_pc_control {

class App;

inline constexpr std::string_view RULE_INPUT_PLACEHOLDER = "请先解析规则再保存规则，参考规则示例";
inline constexpr std::string_view RULE_INPUT_PLACEHOLDER_FOREGROUND = "#777b80";

// The input's text stripped; empty while the placeholder shows (or when the user wrote
// exactly the placeholder sentence), and before the panel exists.
std::string _rule_input_text(App& app);
// Replaces the whole input with `value` as it is (not stripped); an empty value shows
// the placeholder, also while the box has the focus.
void _set_rule_input_text(App& app, const std::string& value);
// Focus in and key press: an input that shows the placeholder is emptied and takes its
// normal foreground; the key then goes in as usual.
void _hide_rule_input_placeholder(App& app);
// Focus out (and the end of the panel's build): an input holding only blanks, or the
// placeholder sentence, shows the placeholder; one with text keeps it.
void _show_rule_input_placeholder(App& app);

// Installs the focus and key handlers on the input box.
void bind_rule_input(App& app);

}  // namespace qiv_pc_control
