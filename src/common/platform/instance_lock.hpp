#pragma once
// An exclusive lock that one process holds for as long as it lives, so that a second
// copy of a program can see the first and stand back. The lock goes with the process:
// it is released when the holder ends, however it ends (a crash or a kill included),
// and never inherited by the programs it starts.
//
// Windows: the file opened with no sharing (or a named mutex). Linux: flock(LOCK_EX)
// on the file, opened with O_CLOEXEC.
#include <filesystem>
#include <memory>
#include <string>

namespace qiv::platform {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;  // releases the lock
};

enum class LockAttempt { TAKEN, HELD_ELSEWHERE, FAILED };

struct InstanceLockResult {
  LockAttempt attempt = LockAttempt::FAILED;
  std::unique_ptr<InstanceLock> lock;  // set when TAKEN
  std::string error;                   // "<kind>: <message>" when FAILED
};

// Tries once, without waiting; creates the file (and its folder) when missing.
InstanceLockResult try_instance_lock(const std::filesystem::path& file);

// Whether another process holds the lock now (a lock this call takes is let go at
// once). FAILED when the file cannot be opened.
LockAttempt probe_instance_lock(const std::filesystem::path& file);

}  // namespace qiv::platform
