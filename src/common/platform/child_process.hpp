#pragma once
// Running a helper program to completion: an argument vector handed to the program
// unchanged (never through a command shell), standard input closed, standard output
// and standard error captured as bytes, a time-out after which the child is killed
// and reaped. On Windows the child is created without a console window
// (CREATE_NO_WINDOW), so no console flashes up.
#include <string>
#include <vector>

namespace qiv::platform {

struct ChildRun {
  bool started = false;    // the program could be started
  bool timed_out = false;  // it overran the time-out and was killed
  int exit_code = -1;      // its exit status when it ended by itself; -1 otherwise
  std::string out, err;    // captured bytes, unchanged
  std::string failure;     // why it could not be started ("" when it was)
};

// Runs argv[0] (a path, or a name looked up on PATH) with the arguments that follow.
ChildRun run_child(const std::vector<std::string>& argv, double timeout_sec);

// The path of `name` found on PATH as an executable file, or "" (a name holding "/"
// is returned when that file is executable).
std::string find_on_path(const std::string& name);

}  // namespace qiv::platform
