#include "util/crash_point.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/json_file.hpp"

namespace qiv {
namespace {

TEST(CrashPoint, FiresAtTheNamedPassOnly) {
  struct Pass {
    const char* name;
    const char* detail;
  };
  struct Case {
    const char* setting;
    std::vector<Pass> passes;
    int fires_at;  // index of the pass that fires, -1: none
  } cases[] = {
      {"", {{"bet_sending", ""}}, -1},
      {"bet_sending", {{"bet_replied", ""}, {"bet_sending", ""}, {"bet_sending", ""}}, 1},
      {"bet_sending@2", {{"bet_sending", ""}, {"bet_replied", ""}, {"bet_sending", ""}}, 2},
      {"write_renaming~\"status\": \"FILLED\"",
       {{"write_renaming", "{\"status\": \"ATTEMPTING\"}"}, {"write_renaming", "{\"status\": \"FILLED\"}"}}, 1},
      {"write_renaming@2~FILLED",
       {{"write_renaming", "FILLED"}, {"write_renaming", "ATTEMPTING"}, {"write_renaming", "FILLED"}}, 2},
      {"bet_sending@0", {{"bet_sending", ""}}, -1},   // malformed count: never
      {"bet_sending@x", {{"bet_sending", ""}}, -1},
      {"bet_send", {{"bet_sending", ""}}, -1},        // names compare whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    CrashPointSetting setting(c.setting);
    int fired = -1;
    for (std::size_t i = 0; i < c.passes.size(); ++i)
      if (setting.pass(c.passes[i].name, c.passes[i].detail) && fired < 0) fired = static_cast<int>(i);
    EXPECT_EQ(fired, c.fires_at);
  }
}

#if !QIV_PACKAGED_BUILD
// A write killed at its point leaves the target as it was and the temporary behind. The
// death test's child runs this test anew in a fresh process (which reads the variable
// anew) and writes into the folder the parent hands over.
TEST(CrashPoint, KillsTheProcessBetweenTheTemporaryAndTheRename) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<test::TempDir> own;
  std::filesystem::path folder;
  if (const char* given = std::getenv("QIV_CRASH_POINT_TEST_DIR")) {
    folder = given;
  } else {
    folder = own.emplace().path();
    ::setenv("QIV_CRASH_POINT_TEST_DIR", folder.c_str(), 1);
  }
  const auto target = folder / "state.json";
  const auto tmp = json::tmp_replacing_extension(target);
  json::write_json_atomic(target, tmp, Json{{"status", "PENDING"}});
  ::setenv("QIV_TEST_CRASH_POINT", "write_renaming~ATTEMPTING", 1);
  EXPECT_EXIT(
      {
        json::write_json_atomic(target, tmp, Json{{"status", "ATTEMPTING"}});
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("QIV_TEST_CRASH_POINT");
  ::unsetenv("QIV_CRASH_POINT_TEST_DIR");
  EXPECT_EQ(test::read_all(target), json::dump(Json{{"status", "PENDING"}}));
  EXPECT_EQ(test::read_all(tmp), json::dump(Json{{"status", "ATTEMPTING"}}));
}
#endif

}  // namespace
}  // namespace qiv
