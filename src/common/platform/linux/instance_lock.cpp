/*
 * Implements the instance lock with flock. try_instance_lock makes the folder and file, takes a
 * non-blocking exclusive flock, and hands the open descriptor to a FlockLock, whose destructor
 * closes it and so releases the lock. probe_instance_lock reuses the same attempt.
 */
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace qiv::platform {
namespace {

// The lock lasts exactly as long as fd_ stays open.
class FlockLock final : public InstanceLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

InstanceLockResult try_instance_lock(const std::filesystem::path& file) {
  InstanceLockResult result;
  std::error_code ec;
  // Folder errors are ignored here, and a failing open reports them.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    result.error = "OSError: " + file.string() + ": " + std::strerror(errno);
    return result;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    result.attempt = LockAttempt::TAKEN;
    result.lock = std::make_unique<FlockLock>(fd);
    return result;
  }
  const int err = errno;
  ::close(fd);
  // EWOULDBLOCK means another holder has the lock. Any other error gives FAILED with a message.
  if (err == EWOULDBLOCK) {
    result.attempt = LockAttempt::HELD_ELSEWHERE;
  } else {
    result.error = "OSError: flock " + file.string() + ": " + std::strerror(err);
  }
  return result;
}

// When the lock is taken, the temporary result's FlockLock is destroyed at the end of this
// statement, closing the descriptor, so the lock is let go at once.
LockAttempt probe_instance_lock(const std::filesystem::path& file) { return try_instance_lock(file).attempt; }

}  // namespace qiv::platform
