/*
 * Runs helper programs on Linux. find_on_path resolves argv[0] against PATH. run_child starts the
 * program with posix_spawn, with standard input on /dev/null and standard output and error on
 * close-on-exec pipes, in a process group of its own. It then polls both pipes until each reaches
 * end of file or the one deadline passes, and waits for the exit status in short steps under that
 * same deadline. On an overrun it kills the whole group and reaps the child. Failures are reported
 * as text, with no exception thrown.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qiv::platform {
namespace {

// A directory fails the S_ISREG test even when its execute bit is set, so only regular files the
// caller may execute count.
bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// A name holding "/" is checked as given, relative to the working folder. An empty PATH entry
// means ".": in "/usr/bin::/bin" the second entry is tried as "./name". The loop runs while start
// <= size, so a trailing colon in "a:" also yields a final empty entry, which is tried as ".".
std::string find_on_path(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return executable_file(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (executable_file(candidate)) return candidate;
    // After the last entry end equals dirs.size(), so start passes the size and the loop ends.
    start = end + 1;
  }
  return "";
}

ChildRun run_child(const std::vector<std::string>& argv, double timeout_sec) {
  ChildRun run;
  if (argv.empty()) {
    run.failure = "FileNotFoundError: 没有要运行的程序";
    return run;
  }
  const std::string program = find_on_path(argv[0]);
  if (program.empty()) {
    run.failure = "FileNotFoundError: 找不到程序 " + argv[0];
    return run;
  }
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  // With O_CLOEXEC these pipe ends do not leak into other programs. The dup2 actions give the
  // child fresh descriptors 1 and 2, and dup2 does not carry the close-on-exec flag to them.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.failure = std::string("OSError: ") + std::strerror(errno);
    // close_fd skips -1, so all four ends can be closed whichever pipe2 call failed.
    close_fd(out_pipe[0]), close_fd(out_pipe[1]), close_fd(err_pipe[0]), close_fd(err_pipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A helper that reads its input sees end of file at once rather than waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so an overrun ends whatever the helper started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Process group 0 makes the child's pid its group id, which is what kill(-pid) relies on below.
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args;
  // posix_spawn takes non-const char pointers. The strings in argv outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops its write ends so that the reads see end of file once the child and anything
  // it started close theirs. If these stayed open, the loop would run until the deadline.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    // posix_spawn returns the error number itself, without setting errno.
    run.failure = std::string("OSError: ") + std::strerror(rc);
    close_fd(out_pipe[0]), close_fd(err_pipe[0]);
    return run;
  }
  run.started = true;
  // One deadline covers both reading and waiting, so the whole run stays within timeout_sec.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_sec);
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&run.out, &run.err};
  while (fds[0] >= 0 || fds[1] >= 0) {
    // The time left is truncated to milliseconds. For example, 0.9 ms left becomes 0, which counts
    // as an overrun.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd p[2];
    nfds_t n = 0;
    // Closed streams are left out of p, so which maps each poll slot back to its stream. With
    // stdout closed, p[0] is stderr and which[0] is 1.
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = pollfd{fds[i], POLLIN, 0};
        which[n++] = i;
      }
    const int ready = ::poll(p, n, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Any other poll error ends reading without timed_out set, and the wait below still runs.
    if (ready < 0) break;
    for (nfds_t k = 0; k < n; ++k) {
      // POLLHUP and POLLERR also lead to a read, which returns 0 or an error and so closes that
      // stream.
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      const ssize_t got = ::read(p[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[which[k]]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fds[which[k]]);
      }
    }
  }
  int status = 0;
  if (!run.timed_out) {
    // Output closed: the helper is ending; wait for it within what is left.
    while (true) {
      // WNOHANG with a 2 ms sleep between checks keeps the wait within the deadline.
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        // A child ended by a signal leaves exit_code at -1.
        if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        run.timed_out = true;
        break;
      }
      ::usleep(2000);
    }
  }
  // The group is killed first, then the pid itself. A blocking waitpid, repeated on EINTR, then
  // reaps the child. Output read before the overrun stays in run.out and run.err.
  if (run.timed_out) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = -1;
  }
  // These read ends are still open after an overrun or a poll error.
  close_fd(fds[0]);
  close_fd(fds[1]);
  return run;
}

}  // namespace qiv::platform
