/*
 * Starts a program with posix_spawn and supervises it. Its stdin reads /dev/null, its stdout and
 * stderr share one pipe whose read end LinuxSupervisedChild keeps, and it leads a new process
 * group. The exit status is collected by non-blocking waitpid through the injectable
 * ChildSystemCalls and then cached, so later polls and kills see that the child was reaped. One
 * mutex guards the output descriptor and the other guards reaping and signalling, so a thread
 * blocked in read_output does not hold up poll or kill.
 */
#include "platform/supervised_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/child_process.hpp"

namespace qiv::platform {
namespace {

std::string os_error(const std::string& what, int err) {
  return "OSError: " + what + ": " + std::strerror(err) + " (errno " + std::to_string(err) + ")";
}

// A normal exit gives the exit status and death by a signal gives its negated number, e.g. -9 for
// SIGKILL; any other status gives -1.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

class LinuxSupervisedChild final : public SupervisedChild {
 public:
  LinuxSupervisedChild(int pid, int output_fd, ChildSystemCalls calls)
      : pid_(pid), output_fd_(output_fd), calls_(std::move(calls)) {}
  ~LinuxSupervisedChild() override { close_output(); }

  int pid() const override { return pid_; }

  size_t read_output(char* buffer, size_t size) override {
    int fd;
    {
      std::lock_guard<std::mutex> lock(fd_mutex_);
      fd = output_fd_;
    }
    // The descriptor is copied under the lock and read outside it, so a blocked read does not keep
    // close_output from taking the lock.
    if (fd < 0) throw ChildControlError("ValueError: I/O operation on closed file");
    while (true) {
      const ssize_t got = ::read(fd, buffer, size);
      // 0 means end of output: every copy of the pipe's write end, in the child and in any process
      // it started, has closed.
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw ChildControlError(os_error("read", errno));
    }
  }

  void close_output() override {
    std::lock_guard<std::mutex> lock(fd_mutex_);
    if (output_fd_ >= 0) ::close(output_fd_);
    output_fd_ = -1;
  }

  std::optional<int> poll() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return reap_locked(false);
  }

  int wait() override {
    while (true) {
      if (auto code = wait_step()) return *code;
      // Polls every 10 ms instead of calling a blocking waitpid, so the mutex is free between
      // steps and kill can run meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::optional<int> check_exit() override { return wait_step(); }

  void kill() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (exit_code_) return;  // reaped: the id may belong to another process now
    if (calls_.kill(pid_, SIGKILL) != 0) throw ChildControlError(os_error("kill " + std::to_string(pid_), errno));
  }

  void kill_group() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A process group id is not handed out again while any member lives, so the group
    // can be ended even after its leader was reaped; ESRCH then means nobody was left.
    if (calls_.kill(-pid_, SIGKILL) != 0 && !(exit_code_ && errno == ESRCH))
      throw ChildControlError(os_error("kill -" + std::to_string(pid_), errno));
  }

 private:
  // One non-blocking reap; throws when the wait call fails.
  std::optional<int> wait_step() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reap_locked(true);
  }

  std::optional<int> reap_locked(bool throw_on_failure) {
    // Once cached, the code is returned without another waitpid, since a child can be reaped only
    // once.
    if (exit_code_) return exit_code_;
    int status = 0;
    int got;
    do {
      got = calls_.waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
      exit_code_ = exit_code_of(status);
    } else if (got < 0 && throw_on_failure) {
      throw ChildControlError(os_error("waitpid " + std::to_string(pid_), errno));
    }
    return exit_code_;
  }

  const int pid_;
  std::mutex fd_mutex_;
  int output_fd_;
  std::mutex mutex_;
  ChildSystemCalls calls_;
  std::optional<int> exit_code_;
};

}  // namespace

ChildSystemCalls default_child_system_calls() {
  return {[](int pid, int sig) { return ::kill(pid, sig); },
          [](int pid, int* status, int options) { return static_cast<int>(::waitpid(pid, status, options)); }};
}

std::unique_ptr<SupervisedChild> start_supervised_child(const SupervisedChildOptions& options) {
  if (options.argv.empty()) throw ChildStartError("FileNotFoundError: 没有要运行的程序");
  const std::string program = find_on_path(options.argv[0]);
  if (program.empty())
    throw ChildStartError("FileNotFoundError: [Errno 2] No such file or directory: '" + options.argv[0] + "'");
  int out[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copies on fds 1 and 2, which do
  // not carry the flag, stay open there.
  if (::pipe2(out, O_CLOEXEC) != 0) throw ChildStartError(os_error("pipe", errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  if (!options.working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // These signals go back to their default action in the child and its mask is emptied, so signals
  // ignored or blocked here are not ignored or blocked there.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // SETPGROUP with group 0 makes the child lead a group numbered by its own pid, which kill_group
  // signals as -pid.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<char*> args;
  for (const std::string& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : options.environment) env_text.push_back(k + "=" + v);
  std::vector<char*> env;
  // env points into env_text, which is complete before any pointer is taken, so the strings
  // neither move nor die before the spawn call.
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    // posix_spawn returns its error number instead of setting errno, so rc is reported.
    throw ChildStartError(os_error("spawn " + program, rc));
  }
  return std::make_unique<LinuxSupervisedChild>(pid, out[0], options.calls);
}

}  // namespace qiv::platform
