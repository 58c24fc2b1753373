#pragma once
// The engine's own settings for where its two documents live. They start as the paths
// module's current values and are rebound when an account becomes active; every
// document operation reads the value bound at the moment of its call.
#include <filesystem>

namespace qiv_rule_runner_v3_3 {

std::filesystem::path RULES_PATH();
std::filesystem::path STATE_PATH();
void set_RULES_PATH(std::filesystem::path path);
void set_STATE_PATH(std::filesystem::path path);

}  // namespace qiv_rule_runner_v3_3
