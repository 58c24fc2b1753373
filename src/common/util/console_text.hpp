#pragma once
// Text from a peer (the site, the vendor service, a page, a file written by others)
// printed on a line of either program passes through here first. The control program
// reads the runner's output line by line and reacts to words anywhere in a line, so
// peer text must never start a new line or carry a word that steers it.
#include <string>
#include <string_view>

namespace qiv {

// The marker the control program looks for anywhere in a runner line.
inline constexpr std::string_view kContinueAutoMarker = "继续AUTO";

// `text` made safe for one console line: ill-formed UTF-8 reads as U+FFFD; CR, LF,
// every other C0 control, DEL, the C1 controls and U+2028/U+2029 become a blank; and
// every "继续AUTO" is broken up by a blank ("继续 AUTO").
std::string console_safe(std::string_view text);

}  // namespace qiv
