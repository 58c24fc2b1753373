#pragma once
// The name of an error's kind, as the engine's lines print it: the class name without
// namespaces (for example "PageFetchTimeout").
#include <exception>
#include <string>

namespace qiv_rule_runner_v3_5_auto {

std::string kind_name(const std::exception& e);

}  // namespace qiv_rule_runner_v3_5_auto
