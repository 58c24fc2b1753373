#pragma once
// Tests of access rights, which bind every user but the superuser.
#include <filesystem>
#include <functional>
#include <vector>

namespace qiv::test {

// Runs `body` where access rights bind. For an ordinary user: in place. For the
// superuser: in a child process that has become the unprivileged user "nobody", after
// the folders in `hand_over` (with everything in them) are given to that user; the
// child prints its own test failures and a failing child fails the calling test.
// Returns false, running nothing, only when the superuser has no such user to become
// (the caller then skips).
bool run_with_access_rights(const std::vector<std::filesystem::path>& hand_over, const std::function<void()>& body);

}  // namespace qiv::test
