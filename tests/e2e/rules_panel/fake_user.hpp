#pragma once
// A user's keyboard and mouse on the test's X server, played through the X test
// extension, so that the events reach the program the way real ones do. (Kept apart
// from Xlib's macros, which clash with Qt's and GoogleTest's names.)
#include <string>

namespace qiv_pc_control::test {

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
  void move_to(int x, int y);
  // Button 4 turns the wheel one notch away from the user, 5 towards.
  void click(unsigned button);

 private:
  void* display_;
};

}  // namespace qiv_pc_control::test
