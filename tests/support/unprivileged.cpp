/*
 * Runs a test body where file access rights apply. A process that is not root runs it directly. As
 * root it gives the listed folder trees to user "nobody", forks, and has the child drop its
 * supplementary groups, group and user before running the body. The child's exit status carries
 * whether the body added test failures, and the parent turns a bad status into a failure of the
 * calling test.
 */
#include "support/unprivileged.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace qiv::test {
namespace fs = std::filesystem;

bool run_with_access_rights(const std::vector<fs::path>& hand_over, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return true;
  }
  const struct passwd* user = ::getpwnam("nobody");
  // A missing "nobody", or one that maps to uid 0, would not restrict anything, so nothing runs
  // and the caller is expected to skip.
  if (!user || user->pw_uid == 0) return false;
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  for (const fs::path& folder : hand_over) {
    // lchown changes a symbolic link itself rather than its target, so links inside the trees do
    // not hand over files outside them.
    if (::lchown(folder.c_str(), uid, gid) != 0) ADD_FAILURE() << "cannot hand over " << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (::lchown(entry.path().c_str(), uid, gid) != 0) ADD_FAILURE() << "cannot hand over " << entry.path();
    }
  }
  // Flushes every stdio buffer before forking, so text still buffered in the parent is not written
  // a second time by the child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return true;
  }
  if (pid == 0) {
    // setgroups and setgid need root and must come before setuid; the final geteuid check makes
    // sure the drop actually took effect.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0) {
      std::fprintf(stderr, "cannot become the unprivileged user\n");
      std::fflush(nullptr);
      ::_exit(2);
    }
    // The child inherits the parent's failure state, so it exits 1 only when there was no failure
    // before the body and there is one after it; _exit skips the exit handlers of the copied
    // process.
    const bool failed_before = ::testing::Test::HasFailure();
    body();
    std::fflush(nullptr);
    ::_exit(!failed_before && ::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  // Retries until waitpid reports the child.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the run as user nobody failed (its messages are above), status " << status;
  return true;
}

}  // namespace qiv::test
