#pragma once
// One live runner per user data folder: the runner holds RUNNER_LOCK_PATH for its
// whole life, and a runner that finds it held ends at once, before it reads or writes
// anything of the account (the state file above all), so that a runner left behind by
// a failed stop or a crashed window never bets beside a new one.
#include <optional>
#include <string_view>

namespace qiv_pc_mobile_runner {

// Exit reason and exit code of a runner that found the lock held.
inline constexpr std::string_view RUNNER_ALREADY_RUNNING = "RUNNER_ALREADY_RUNNING";
inline constexpr int RUNNER_ALREADY_RUNNING_EXIT_CODE = 3;

// Takes the lock for the rest of the process. Answers none when it is taken; else
// prints why and answers the exit code (the exit reason is set).
std::optional<int> take_runner_lock();

}  // namespace qiv_pc_mobile_runner
