#pragma once
// The runner's self-test mode (QIV_PC_COMPILED_SMOKE_TEST=1): the betting path switched
// off first, the folders reported, and on request (QIV_PC_COMPILED_MAINTENANCE_SMOKE=1)
// the maintenance-recovery self-test's verdict; then the guards' counters.
#include <string_view>

namespace qiv_pc_mobile_runner {

// The switch test: the variable's value (empty when unset) stripped of white space at
// both ends is exactly "1".
bool compiled_smoke_switch_on(std::string_view variable);

// Creates the user data folders, installs the no-bet guards and prints, each as one
// line: "[编译烟雾] 真实下注入口已全部禁用", "[编译烟雾] APP_DIR=…", "[编译烟雾] USER_DATA_DIR=…",
// when asked "MAINTENANCE_RECOVERY_COMPILED_SMOKE=<verdict JSON>", and
// "[编译烟雾] funding_calls=<counters JSON>". Returns 0. A failure (a check of the
// maintenance self-test, a guard reached, the folders) leaves it with nothing more
// printed. The guards stay installed: the runner ends right after.
int run_compiled_release_smoke();

}  // namespace qiv_pc_mobile_runner
