// The control program QIV: the window, or one of its built-in self-tests when the
// environment asks for it.
#include <cstdio>
#include <exception>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/entry.hpp"

int main(int argc, char** argv) {
  try {
    qiv_app_paths::load();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return qiv_pc_control::run_startup_dispatch(argc, argv);
}
