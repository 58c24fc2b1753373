// The start-up dispatch of QIV: which self-test runs, its result line and its exit
// status. None of these cases creates a window.
#include <gtest/gtest.h>

#include <stdexcept>

#include "qiv_pc_control/entry.hpp"
#include "support/scoped_env.hpp"

namespace qiv_pc_control {
namespace {

using qiv::Json;

struct Outcome {
  int status;
  std::string out;
};

Outcome dispatch() {
  testing::internal::CaptureStdout();
  char name[] = "QIV";
  char* argv[] = {name, nullptr};
  const int status = run_startup_dispatch(1, argv);
  return {status, testing::internal::GetCapturedStdout()};
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", "QIV_PC_COMPILED_SMOKE_TEST",
                          "QIV_PC_COMPILED_HTTPS_SMOKE"}) {
      env_.unset(n);
    }
  }
  qiv::test::ScopedEnv env_;
};

TEST_F(DispatchTest, HandoffSelfTestNeedsItsGuard) {
  env_.set("QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", " 1 ");
  env_.set("QIV_PC_COMPILED_HTTPS_SMOKE", "1");
  for (const char* guard : {"", "01", "true", "1.0"}) {
    env_.set("QIV_PC_COMPILED_SMOKE_TEST", guard);
    const Outcome r = dispatch();
    EXPECT_EQ(r.status, 2) << guard;
    EXPECT_EQ(r.out, "CHROME_HANDOFF_COMPILED_SMOKE={\"ok\":false,\"error\":\"SMOKE_GUARD_REQUIRED\"}\n");
  }
}

TEST_F(DispatchTest, HandoffSelfTestPrintsItsResultSortedAndAscii) {
  env_.set("QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", "1");
  env_.set("QIV_PC_COMPILED_SMOKE_TEST", "\t1\n");
  {
    qiv::ScopedHook<Json()> hook(chrome_handoff_smoke_slot(), [] {
      return Json{{"ok", false}, {"scenarios", {"a,b", "中"}}, {"scenario_count", 2}};
    });
    const Outcome r = dispatch();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "CHROME_HANDOFF_COMPILED_SMOKE={\"ok\": false, \"scenario_count\": 2, \"scenarios\": [\"a,b\", "
              "\"\\u4e2d\"]}\n");
  }
  {
    qiv::ScopedHook<Json()> hook(chrome_handoff_smoke_slot(), []() -> Json { throw std::runtime_error("broke"); });
    const Outcome r = dispatch();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "CHROME_HANDOFF_COMPILED_SMOKE={\"ok\": false, \"error\": \"RuntimeError\"}\n");
  }
}

TEST_F(DispatchTest, HttpsSelfTestGivesItsOwnStatus) {
  env_.set("QIV_PC_COMPILED_HTTPS_SMOKE", " 1");
  env_.set("QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", "yes");
  qiv::ScopedHook<int()> hook(https_smoke_slot(), [] {
    std::printf("https=OK\n");
    return 0;
  });
  const Outcome r = dispatch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "https=OK\n");
}

}  // namespace
}  // namespace qiv_pc_control
