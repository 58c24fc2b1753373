/*
 * Takes the one-runner lock and keeps it for the rest of the process. When the lock is refused, it
 * sets the exit reason, prints why and answers the exit code.
 */
#include "qiv_pc_mobile_runner/runner_lock.hpp"

#include <memory>

#include "platform/instance_lock.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_app_paths/runner_lock_path.hpp"
#include "qiv_pc_mobile_runner/exit_protocol.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "util/console_text.hpp"

namespace qiv_pc_mobile_runner {

std::optional<int> take_runner_lock() {
  // Keeping the lock in a function-local static keeps it alive until the process exits. A later
  // call finds it already set and answers none without trying the lock again.
  static std::unique_ptr<qiv::platform::InstanceLock> held;
  if (held) return std::nullopt;
  const auto path = qiv_app_paths::RUNNER_LOCK_PATH();
  auto result = qiv::platform::try_instance_lock(path);
  if (result.attempt == qiv::platform::LockAttempt::TAKEN) {
    held = std::move(result.lock);
    return std::nullopt;
  }
  set_runner_exit_reason(RUNNER_ALREADY_RUNNING);
  if (result.attempt == qiv::platform::LockAttempt::HELD_ELSEWHERE) {
    print_line("[Runner锁] 另一个VO DOVI Runner正在运行（" + qiv::console_safe(path.string()) +
               "）；本Runner未启动AUTO，状态文件未改动。");
  } else {
    print_line("[Runner锁] 无法取得Runner锁：" + qiv::console_safe(result.error) + "；本Runner未启动AUTO，状态文件未改动。");
  }
  return RUNNER_ALREADY_RUNNING_EXIT_CODE;
}

}  // namespace qiv_pc_mobile_runner
