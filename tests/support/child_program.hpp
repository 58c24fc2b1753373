#pragma once
// One of the built programs run as a child of a test: the test's environment with
// some variables changed, standard output and standard error kept in files, a wait
// with a time limit, and a kill of the whole process group when the object goes.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace qiv::test {

class ChildProgram {
 public:
  // `env`: variables to set (a value of nullopt removes the variable). `input`: the
  // program's standard input (the null device when none).
  ChildProgram(const std::filesystem::path& program, const std::map<std::string, std::optional<std::string>>& env,
               const std::optional<std::string>& input = std::nullopt);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  int pid() const { return pid_; }
  // Sends `sig` to the program itself (not its group) while it runs.
  void signal(int sig);
  // The exit status once the program ended within `timeout`, else none (it keeps
  // running). A program ended by a signal gives 128 + the signal.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  std::string out() const;
  std::string err() const;

 private:
  TempDir dir_;
  int pid_ = -1;
  std::optional<int> status_;
};

}  // namespace qiv::test
