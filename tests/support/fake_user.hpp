#pragma once
// A user's keyboard and mouse on the test's X server, played through the X test
// extension, so that the events reach the program the way real ones do. (Kept apart
// from Xlib's macros, which clash with Qt's and GoogleTest's names.)
#include <string>

namespace qiv::test {

class FakeUser {
 public:
  explicit FakeUser(const std::string& display);
  ~FakeUser();
  FakeUser(const FakeUser&) = delete;
  FakeUser& operator=(const FakeUser&) = delete;
  // The display is open and has the test extension.
  bool ok() const;
  // Presses and releases the key of a key symbol name ("z", "Return").
  void key(const std::string& keysym_name);
  // Types UTF-8 text of any script, one character at a time: each character is put
  // on a spare key code for its press (as a user's input method would deliver it),
  // so neither the layout nor Shift matters. False when the server has no spare code.
  bool type(const std::string& utf8);
  void move_to(int x, int y);
  // Button 4 turns the wheel one notch away from the user, 5 towards.
  void click(unsigned button);

 private:
  void* display_;
};

}  // namespace qiv::test
