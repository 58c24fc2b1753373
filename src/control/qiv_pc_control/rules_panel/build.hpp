#pragma once
// Builds the rules side of the main window into the rules panel frame: the match-scope
// box, the rule status box (validation badge, status line, the hidden analysis
// preview), the examples, the rule editor with its buttons, the TXT switch and the rule
// input, and the saved-rules list; binds every control to its handler and leaves the
// panel in its start state. Creates App::rules_ui.
//
// Qt for the classic layout: each frame is a grid; a removed grid slave is a hidden
// widget that keeps its cell; the preview's text tags are character formats.
#include <string_view>

class QTextCharFormat;
class QWidget;

namespace qiv_pc_control {

class App;

void build_rules(App& app, QWidget* parent);

// The character format of a preview tag (RULE_WARNING_TAG ...); plain text for "".
QTextCharFormat preview_tag_format(std::string_view tag);
// Appends `text` to the end of the (hidden) analysis preview in a tag's format.
void preview_append(App& app, std::string_view text, std::string_view tag = {});

}  // namespace qiv_pc_control
