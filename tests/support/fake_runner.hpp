#pragma once
// The scripted stand-in for the runner (fake_runner.py), installed where the control
// program looks for QIV_PC_RUNNER, and its script in the environment.
#include <filesystem>
#include <string>

#include "util/json_file.hpp"

namespace qiv::test {

// Writes the stand-in as an executable file at `path` (its folder made).
void install_fake_runner(const std::filesystem::path& path);

// The script as FAKE_RUNNER_SCRIPT holds it.
std::string fake_runner_script(const qiv::Json& steps);

}  // namespace qiv::test
