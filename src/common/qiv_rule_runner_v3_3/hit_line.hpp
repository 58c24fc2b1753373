#pragma once
// The line that announces a rule hit, e.g.
// "[命中] R1 | 英超 | A vs B | 67' | 1-0 | 大小 2.5 | 大 0.95 / 小 0.85 | 方向=小球 | 赔率=0.85 | 金额=50".
// Values are in the shared text form (none as "None"); the whole line passes
// qiv::console_safe, so a name from the site cannot start a line of its own or carry
// the control program's continue marker.
#include <string>
#include <string_view>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

std::string hit_line(const GameRecord& game, const qiv::Json& rule, std::string_view prefix = "命中");

// Prints an empty line, then hit_line, to standard output.
void show_hit(const GameRecord& game, const qiv::Json& rule, std::string_view prefix = "命中");

}  // namespace qiv_rule_runner_v3_3
