#pragma once
// The control-character half of console_safe (console_text.hpp): ill-formed UTF-8 as
// U+FFFD, and CR, LF, every other C0 control, DEL, the C1 controls and U+2028/U+2029
// as a blank. For text that is shown (the control program's log pane) but never read
// back as a runner line, so the "继续AUTO" marker is left as it is.
#include <string>
#include <string_view>

namespace qiv {

std::string console_controls_blanked(std::string_view text);

}  // namespace qiv
