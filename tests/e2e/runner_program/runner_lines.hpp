#pragma once
// The built runner and its output read as the control program reads it: lines with
// their time stamp taken off.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "util/regex.hpp"

namespace qiv::test {

inline const std::filesystem::path kRunner = std::filesystem::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

// The output's lines without their stamp; every line must carry one.
inline std::vector<std::string> stamped_lines(const std::string& out) {
  static const Regex stamp(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto m = stamp.match(line);
    EXPECT_TRUE(m.has_value()) << "unstamped: " << line;
    lines.push_back(m ? line.substr(static_cast<std::size_t>(m->end())) : line);
  }
  return lines;
}

inline std::vector<std::string> last(const std::vector<std::string>& lines, std::size_t n) {
  return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
}

}  // namespace qiv::test
