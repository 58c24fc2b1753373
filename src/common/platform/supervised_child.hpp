#pragma once
// A long-running child program that its parent watches through its output: an
// argument vector handed over unchanged (never through a command shell), a working
// folder and an environment of the parent's choice, standard input from the null
// device, standard output and standard error merged into one pipe that the parent
// reads, and a process group of its own so that the child and everything it started
// can be ended together.
//
// Exit codes: a normal end gives its exit status; a death by signal N gives -N (the
// form a Windows parent never sees; there a forced end gives the code passed to
// TerminateProcess).
//
// Windows: CreateProcessW with CREATE_NO_WINDOW and CREATE_NEW_PROCESS_GROUP, one
// anonymous pipe as hStdOutput and hStdError; kill() is TerminateProcess and
// kill_group() is "taskkill /PID n /T /F".
// Linux: posix_spawn into a new process group; kill() is SIGKILL to the child alone
// (it cannot catch it, so it prints nothing more), kill_group() SIGKILL to the group.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qiv::platform {

// The system calls that end and reap the child; a test replaces them to make a kill
// or a wait fail. Each answers like the system call (-1 and errno on failure).
struct ChildSystemCalls {
  std::function<int(int pid, int sig)> kill;
  std::function<int(int pid, int* status, int options)> waitpid;
};
ChildSystemCalls default_child_system_calls();

struct SupervisedChildOptions {
  std::vector<std::string> argv;             // argv[0]: a path, or a name looked up on PATH
  std::string working_folder;                // "" keeps the parent's
  std::map<std::string, std::string> environment;  // the child's whole environment
  ChildSystemCalls calls = default_child_system_calls();
};

// Thrown when the child cannot be started; what() is "<kind>: <message>" with the kind
// "FileNotFoundError" (no such program) or "OSError".
class ChildStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Thrown when ending or waiting for the child fails; what() as above.
class ChildControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SupervisedChild {
 public:
  virtual ~SupervisedChild() = default;
  virtual int pid() const = 0;
  // Reads up to `size` bytes of the merged output; 0 at its end. Blocks until some
  // output is there. Throws ChildControlError when the read fails.
  virtual size_t read_output(char* buffer, size_t size) = 0;
  // Closes the parent's end of the output pipe (a reader blocked in read_output on
  // another thread is not woken by this).
  virtual void close_output() = 0;
  // The exit code once the child ended (it is reaped then), else none (also when the
  // query fails). Never blocks.
  virtual std::optional<int> poll() = 0;
  // Waits without a limit. Throws ChildControlError when the wait fails.
  virtual int wait() = 0;
  // As poll(), but throws ChildControlError when the query fails.
  virtual std::optional<int> check_exit() = 0;
  // Ends the child alone at once. Throws ChildControlError.
  virtual void kill() = 0;
  // Ends the child's whole process group at once. Throws ChildControlError.
  virtual void kill_group() = 0;
};

// Starts the child. Throws ChildStartError.
std::unique_ptr<SupervisedChild> start_supervised_child(const SupervisedChildOptions& options);

}  // namespace qiv::platform
