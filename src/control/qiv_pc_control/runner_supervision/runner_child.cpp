/*
 * Adapts the platform's supervised child to RunnerChild: each call goes to the owned child,
 * terminate to kill and kill_tree to kill_group. start_runner_child returns the child as shared,
 * so the reader thread and the window can hold the same child. wait_runner_exit polls check_exit
 * every 10 ms on the given clock until a deadline.
 */
#include "qiv_pc_control/runner_supervision/runner_child.hpp"

namespace qiv_pc_control {
namespace {

class PlatformRunnerChild final : public RunnerChild {
 public:
  explicit PlatformRunnerChild(std::unique_ptr<qiv::platform::SupervisedChild> child) : child_(std::move(child)) {}
  long long pid() const override { return child_->pid(); }
  std::optional<int> poll() override { return child_->poll(); }
  size_t read_output(char* buffer, size_t size) override { return child_->read_output(buffer, size); }
  std::optional<int> check_exit() override { return child_->check_exit(); }
  int wait() override { return child_->wait(); }
  void terminate() override { child_->kill(); }
  void kill_tree() override { child_->kill_group(); }

 private:
  std::unique_ptr<qiv::platform::SupervisedChild> child_;
};

}  // namespace

std::shared_ptr<RunnerChild> start_runner_child(const std::vector<std::string>& argv,
                                                const std::string& working_folder,
                                                const std::map<std::string, std::string>& environment,
                                                const qiv::platform::ChildSystemCalls& calls) {
  qiv::platform::SupervisedChildOptions options;
  options.argv = argv;
  options.working_folder = working_folder;
  options.environment = environment;
  options.calls = calls;
  return std::make_shared<PlatformRunnerChild>(qiv::platform::start_supervised_child(options));
}

std::optional<int> wait_runner_exit(RunnerChild& child, std::chrono::milliseconds limit, qiv::Clock& clock) {
  // The deadline is fixed once, and check_exit runs before each deadline test. A zero limit
  // therefore still gets one check, and a 5000 ms limit gets about 500.
  const auto deadline = clock.monotonic() + limit;
  while (true) {
    if (auto code = child.check_exit()) return code;
    if (clock.monotonic() >= deadline) return std::nullopt;
    clock.sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qiv_pc_control
