#include "support/fake_user.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

namespace qiv::test {

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }

// The code points of UTF-8 text (the tests' own literals, so well formed).
std::vector<unsigned long> code_points(const std::string& s) {
  std::vector<unsigned long> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    unsigned long cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// A key code that carries no key symbol, to borrow for one character; 0 when none.
KeyCode spare_keycode(Display* d) {
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  KeyCode found = 0;
  for (int code = max_code; code >= min_code && !found; --code) {
    bool empty = true;
    for (int j = 0; j < per_code; ++j) empty = empty && map[(code - min_code) * per_code + j] == NoSymbol;
    if (empty) found = static_cast<KeyCode>(code);
  }
  XFree(map);
  return found;
}
// Types a character the key map already has (on its first or shifted level) with its
// own key: no mapping change, so a program that is slow to reload its key map under
// load cannot read the key with another character. False when the map lacks it.
bool press_mapped_key(Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (!code) return false;
  bool shift = false;
  if (XkbKeycodeToKeysym(d, code, 0, 0) != sym) {
    if (XkbKeycodeToKeysym(d, code, 0, 1) != sym) return false;
    shift = true;
  }
  const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  if (shift && !shift_code) return false;
  if (shift) XTestFakeKeyEvent(d, shift_code, True, 0);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  if (shift) XTestFakeKeyEvent(d, shift_code, False, 0);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
}
}  // namespace

FakeUser::FakeUser(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

FakeUser::~FakeUser() {
  if (display_) XCloseDisplay(dpy(display_));
}

bool FakeUser::ok() const {
  int event, error, major, minor;
  return display_ && XTestQueryExtension(dpy(display_), &event, &error, &major, &minor);
}

void FakeUser::key(const std::string& keysym_name) {
  const KeyCode code = XKeysymToKeycode(dpy(display_), XStringToKeysym(keysym_name.c_str()));
  XTestFakeKeyEvent(dpy(display_), code, True, 0);
  XTestFakeKeyEvent(dpy(display_), code, False, 0);
  XFlush(dpy(display_));
}

bool FakeUser::type(const std::string& utf8) {
  Display* d = dpy(display_);
  const KeyCode code = spare_keycode(d);
  if (!code) return false;
  for (unsigned long cp : code_points(utf8)) {
    // Latin-1 characters have their code point as key symbol, the rest the Unicode form.
    const KeySym sym = cp < 0x100 ? cp : 0x01000000UL | cp;
    if (press_mapped_key(d, sym)) continue;
    KeySym both[2] = {sym, sym};  // the same on both levels: Shift plays no part
    XChangeKeyboardMapping(d, code, 2, both, 1);
    XSync(d, False);
    // The program reloads its key map on the mapping notice before the key arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(d, code, 2, none, 1);
  XSync(d, False);
  return true;
}

void FakeUser::move_to(int x, int y) {
  XTestFakeMotionEvent(dpy(display_), -1, x, y, 0);
  XFlush(dpy(display_));
}

void FakeUser::click(unsigned button) {
  XTestFakeButtonEvent(dpy(display_), button, True, 0);
  XTestFakeButtonEvent(dpy(display_), button, False, 0);
  XFlush(dpy(display_));
}

}  // namespace qiv::test
