#pragma once
// Checks of the runner journal in PC_AUTO.log: a stop request by the stop button
// followed by the exit it caused.
#include <gtest/gtest.h>

#include <string>

namespace qiv::test {

// The journal holds "[Runner停止请求]" with `reason`, caller "App.stop_auto" and method
// "terminate", then "[Runner退出]" with `exit_code_text` and `reason`.
inline void expect_stop_journal(const std::string& journal, const std::string& reason,
                                const std::string& exit_code_text) {
  const size_t stop = journal.find("] [Runner停止请求]\n");
  ASSERT_NE(stop, std::string::npos) << journal;
  for (const std::string& line : {"] reason=" + reason + "\n", std::string("] caller=App.stop_auto\n"),
                                 std::string("] method=terminate\n")})
    EXPECT_NE(journal.find(line, stop), std::string::npos) << line;
  const size_t exit = journal.find("] [Runner退出]\n", stop);
  ASSERT_NE(exit, std::string::npos) << journal;
  EXPECT_NE(journal.find("] exit_code=" + exit_code_text + "\n", exit), std::string::npos) << journal;
  EXPECT_NE(journal.find("] reason=" + reason + "\n", exit), std::string::npos) << journal;
}

}  // namespace qiv::test
