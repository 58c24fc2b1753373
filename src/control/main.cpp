// The control program QIV. Its window, login gate and runner supervision are not
// built yet; until then it reports what it is and ends.
#include <cstdio>

int main() {
  std::printf("QIV PC control program: the main window is not available in this build yet.\n");
  return 0;
}
