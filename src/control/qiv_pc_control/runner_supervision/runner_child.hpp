#pragma once
// The runner child as supervision uses it: the process id and exit query of every
// RunnerProcess, plus its merged output, checked waits, and the two ways to end it.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/supervised_child.hpp"
#include "qiv_pc_control/app_parts.hpp"
#include "util/clock.hpp"

namespace qiv_pc_control {

class RunnerChild : public RunnerProcess {
 public:
  // Up to `size` bytes of output; 0 at its end. Throws on a failed read.
  virtual size_t read_output(char* buffer, size_t size) = 0;
  // The exit code once ended, else none; throws when the query fails.
  virtual std::optional<int> check_exit() = 0;
  // Waits without limit; throws when the wait fails.
  virtual int wait() = 0;
  // "terminate": the runner alone, at once (it prints no end block).
  virtual void terminate() = 0;
  // SIGKILL to the runner's process group: the runner and everything it started.
  virtual void kill_tree() = 0;
};

// The runner started with the platform's supervised child (argv, never a shell).
// Throws qiv::platform::ChildStartError.
std::shared_ptr<RunnerChild> start_runner_child(
    const std::vector<std::string>& argv, const std::string& working_folder,
    const std::map<std::string, std::string>& environment,
    const qiv::platform::ChildSystemCalls& calls = qiv::platform::default_child_system_calls());

// Waits on `clock` up to `limit` for the runner to end: its exit code, or none when it
// still runs. Throws what check_exit throws.
std::optional<int> wait_runner_exit(RunnerChild& child, std::chrono::milliseconds limit, qiv::Clock& clock);

}  // namespace qiv_pc_control
