#pragma once
// The control program's own rule checks in the form the vendor client's rule checks
// take them: the local parser (parse_rule_text, with an optional picked match scope)
// and the engine's rule validation. Both are pure and thread-safe, so workers use them.
#include "qiv_api_auth/rule_cloud.hpp"

namespace qiv_pc_control {

qiv_api_auth::RuleParser local_rule_parser(const qiv::Json* match_scope = nullptr);
qiv_api_auth::RuleValidator local_rule_validator();

}  // namespace qiv_pc_control
