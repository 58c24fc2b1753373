#pragma once
// The engine takes its rule schema version from the legacy parser: it is the version
// that rules must carry and the only version of the engine state document.
#include "qiv_rule_parser_v3_3/constants.hpp"

namespace qiv_rule_runner_v3_3 {
using qiv_rule_parser_v3_3::VERSION;
}  // namespace qiv_rule_runner_v3_3
