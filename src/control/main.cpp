// The control program QIV. Its window, login gate and runner supervision are not
// built yet; until then it checks its folders and reports what it is.
#include <cstdio>
#include <exception>
#include <string>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_version/version.hpp"

int main() {
  try {
    qiv_app_paths::load();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("QIV PC %s control program: the main window is not available in this build yet.\n",
              std::string(qiv_version::DISPLAY_VERSION).c_str());
  return 0;
}
