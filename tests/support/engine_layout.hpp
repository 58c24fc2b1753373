#pragma once
// The engine loaded once for a test program that uses these helpers, in a packaged
// layout of its own (a global test environment registered with them): the
// verified-markets file lives in a temporary program folder, the rules file and
// RULE_DIAG.log in a temporary user data folder. Helpers for rules documents.
#include <filesystem>
#include <string>

#include "util/json_file.hpp"

namespace qiv::test {

std::filesystem::path engine_rules_path();                 // the base module's RULES_PATH
void write_rules(const Json& rules);                       // {"version": "3.3", "rules": rules}
void write_verified(const std::string& bytes);             // at the engine's VERIFIED_PATH
void remove_verified();

// A valid live rule of the given market and bet target; `extra` is merged in.
Json valid_rule(const std::string& id, const std::string& market = "handicap", const std::string& target = "H",
                const Json& extra = Json::object());

}  // namespace qiv::test
