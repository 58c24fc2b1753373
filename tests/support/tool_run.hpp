#pragma once
// Runs one of the shipped command-line tools as a process, the way a user does, with
// its standard input from a text (or the null device) and its output captured.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

struct ToolRun {
  int status = -1;  // exit status; -1 when the tool did not exit normally
  std::string out, err;
};

// `tool` is a file name below the build's out folder. `input` null: no input.
ToolRun run_tool(const std::string& tool, const TempDir& dir, const std::vector<std::string>& args,
                 const std::string* input);

// Every line of `out` read as a JSON document (a failing expectation for a line that is not).
std::vector<Json> json_lines(const std::string& out);

}  // namespace qiv::test
