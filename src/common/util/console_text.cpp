#include "util/console_text.hpp"

#include "util/console_controls.hpp"
#include "util/text.hpp"

namespace qiv {

namespace {

bool breaks_a_line(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string console_controls_blanked(std::string_view text) {
  std::u32string cps = text::to_u32(text);
  for (char32_t& cp : cps) {
    if (breaks_a_line(cp)) cp = U' ';
  }
  return text::to_utf8(cps);
}

std::string console_safe(std::string_view text) {
  // Replacing the controls first means "继续\nAUTO" is caught too. Inserting a blank
  // cannot form a new marker, so one pass is enough.
  return text::replace_all(console_controls_blanked(text), kContinueAutoMarker, "继续 AUTO");
}

}  // namespace qiv
