/*
 * Drives keyboard and mouse input into an X server through the XTest extension. The constructor
 * opens the named display and the destructor closes it. ok() reports whether that connection
 * exists and offers XTest. Each input method sends its events and then flushes, so they leave at
 * once.
 */
#include "fake_user.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qiv_pc_control::test {

namespace {
// Turns the opaque handle back into Xlib's type, so the header never includes Xlib.
Display* dpy(void* d) { return static_cast<Display*>(d); }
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

void FakeUser::move_to(int x, int y) {
  // A screen number of -1 moves the pointer on the current screen.
  XTestFakeMotionEvent(dpy(display_), -1, x, y, 0);
  XFlush(dpy(display_));
}

void FakeUser::click(unsigned button) {
  XTestFakeButtonEvent(dpy(display_), button, True, 0);
  XTestFakeButtonEvent(dpy(display_), button, False, 0);
  XFlush(dpy(display_));
}

}  // namespace qiv_pc_control::test
