// The forced-logout acknowledgement's attempts and polling, against a scripted page
// whose notice never goes away, on a fake clock.
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/login/kick_notice.hpp"
#include "support/scripted_cdp.hpp"
#include "util/clock.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::Json;

struct Counts {
  int probes = 0;
  int clicks = 0;
};

Counts run(double timeout_sec, double max_attempts, Json probe_value = Json{{"state", "KICK_ACK_REQUIRED"}}) {
  auto clock = std::make_shared<qiv::FakeClock>();
  auto previous = qiv::set_default_clock(clock);
  Counts counts;
  qiv::test::ScriptedCdp cdp([&](const std::string&, const Json& params) {
    const std::string expression = params["expression"];
    if (expression.find("qivKickAckDetails") != std::string::npos) {
      ++counts.probes;
      return Json{{"result", {{"value", probe_value}}}};
    }
    ++counts.clicks;
    return Json{{"result", {{"value", true}}}};
  });
  qiv::test::UnusedSocket ws;
  PendingEventQueue pending;
  testing::internal::CaptureStdout();
  try {
    EXPECT_FALSE(pc_acknowledge_kick(ws, &pending, timeout_sec, max_attempts));
  } catch (...) {
    testing::internal::GetCapturedStdout();
    qiv::set_default_clock(previous);
    throw;
  }
  testing::internal::GetCapturedStdout();
  qiv::set_default_clock(previous);
  return counts;
}

TEST(KickAcknowledge, AttemptsAreClampedAndEachClickIsProbedAfterwards) {
  struct Case {
    double timeout, attempts;
    int clicks, probes;
  };
  // With no budget, one probe before and one after each click.
  const Case cases[] = {{0, 0, 1, 2}, {0, -3, 1, 2}, {0, 5, 2, 4}, {0, 1.9, 1, 2}, {-1, 2, 2, 4}};
  for (const Case& c : cases) {
    const Counts n = run(c.timeout, c.attempts);
    EXPECT_EQ(n.clicks, c.clicks) << c.attempts;
    EXPECT_EQ(n.probes, c.probes) << c.attempts;
  }
  // A budget of 0.3 s per attempt polls every 0.15 s: probes at 0, 0.15 and 0.3.
  const Counts polled = run(0.3, 1);
  EXPECT_EQ(polled.clicks, 1);
  EXPECT_EQ(polled.probes, 1 + 3);
}

TEST(KickAcknowledge, NothingIsClickedWithoutProofAndBadEvidenceThrows) {
  const Counts absent = run(6, 2, Json{{"state", "ABSENT"}, {"blockingVisible", false}, {"loginClickable", true}});
  EXPECT_EQ(absent.clicks, 0);
  EXPECT_EQ(absent.probes, 1);
  EXPECT_THROW(run(6, 2, Json::array()), std::runtime_error);
}

}  // namespace
}  // namespace qiv_pc_mobile_runner
