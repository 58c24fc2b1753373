/*
 * Runs a program as a child in its own process group with an adjusted copy of the current
 * environment. Standard input comes from a file or the null device, and standard output and error
 * go into files under dir_. The test then polls for the exit status and reads those files.
 */
#include "support/child_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace qiv::test {

ChildProgram::ChildProgram(const std::filesystem::path& program,
                           const std::map<std::string, std::optional<std::string>>& env,
                           const std::optional<std::string>& input) {
  // Starts from the current environment, then applies env: a value overrides and nullopt erases;
  // envp is built before fork so the child only makes system calls.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v) {
      vars[k] = *v;
    } else {
      vars.erase(k);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string out_path = (dir_ / "stdout").string(), err_path = (dir_ / "stderr").string();
  const std::string prog = program.string();
  std::string in_path = "/dev/null";
  if (input) {
    in_path = (dir_ / "stdin").string();
    write_all(dir_ / "stdin", *input);
  }

  // Parent and child both call setpgid, so the group exists whichever runs first; the destructor's
  // group kill relies on it.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    int in = ::open(in_path.c_str(), O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // If execve fails the child exits with 127.
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    ::execve(prog.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
}

// Kills the whole group only while no status was collected, then reaps the leader so no zombie
// remains.
ChildProgram::~ChildProgram() {
  if (pid_ > 0 && !status_) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Polls every 20 ms; the do-while still checks once for a zero timeout. The status is cached, so
// later calls return it at once.
std::optional<int> ChildProgram::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      // A child killed by SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

void ChildProgram::signal(int sig) {
  // Once a status is recorded nothing is sent, since the pid may belong to another process by
  // then.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::string ChildProgram::out() const { return read_all(dir_ / "stdout"); }
std::string ChildProgram::err() const { return read_all(dir_ / "stderr"); }

}  // namespace qiv::test
