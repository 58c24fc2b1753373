#pragma once
// The engine module's own console rule runner: it loads and checks the rules once,
// asks whether real orders are armed, binds the site page and then every
// POLL_SECONDS reads the games, shows the hits, hands armed live handicap hits to the
// older single-order path (live_handicap_order.hpp) and runs the two monitor-only
// kinds, until the user stops it (Ctrl+C). No program starts it; it is a tool of its
// own (src/control/tools).
#include <iosfwd>
#include <string>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// Pre-match lists are read at most this often (seconds), and only for pre-match or
// cross-phase rules.
inline constexpr double kPrematchReadSeconds = 30;

// What is wrong with a saved rule for this runner, in a fixed order: "不是v3.3规则",
// "缺少规则ID", "缺少阶段", "缺少市场", "缺少方向", "real_allowed与规则类型冲突".
std::vector<std::string> validate_rule(const qiv::Json& rule);

// The runner with its console: the arming answer from `in`, lines to `out` (std::cout
// is sent there while it runs), the message of a failure to `err`. 0 after a stop
// request ("\n已停止。") or when no rule is valid; 1 after a failure.
int rule_runner_main(std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace qiv_rule_runner_v3_3
