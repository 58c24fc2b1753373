// The HTTPS self-test of the packaged control program QIV, run as a user would start
// it (the switch in the environment) against the vendor simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/child_program.hpp"
#include "support/packaged_layout.hpp"
#include "support/sim_process.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The packaged program is started from the build's out folder.
const fs::path kProgram = fs::path(QIV_BINARY_DIR) / "out" / "QIV";
// This exact line on stdout is the only success output the tests accept.
constexpr const char* kOk = "https=OK verify=CERT_REQUIRED hostname=ON\n";

struct SmokeRun {
  std::optional<int> status;
  std::string out;
};

// The HTTPS switch is given with spaces around the 1 and still selects the self-test. The hand-off
// switch and the display variables are left unset, and the program gets up to 60 s to exit.
SmokeRun run_https_smoke(const std::string& base_url) {
  ChildProgram qiv(kProgram, {{"QIV_PC_COMPILED_HTTPS_SMOKE", " 1 "},
                              {"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", std::nullopt},
                              {"QIV_VENDOR_BASE_URL", base_url},
                              {"DISPLAY", std::nullopt},
                              {"QT_QPA_PLATFORM", std::nullopt}});
  SmokeRun run;
  run.status = qiv.wait(60s);
  run.out = qiv.out();
  return run;
}

std::string url_of(const SimProcess& sim, const std::string& host = "localhost") {
  return "https://" + host + ":" + std::to_string(sim.https_port());
}

// This counts only requests to /health in the simulator's request log.
size_t health_requests(const SimProcess& sim) {
  size_t n = 0;
  for (const auto& r : sim.requests()) {
    if (r.value("path", "") == "/health") ++n;
  }
  return n;
}

// Both passes use the same simulator, and its log is cleared between them. The second pass answers
// 200 with an empty body. Each pass must print the OK line after exactly one /health request, with
// no retry.
TEST(HttpsSelfTest, HealthyServiceAnswersOkOnceAlsoWithAnEmptyBody) {
  PackagedLayout layout(cert_path("ca.crt"));
  SimProcess sim("vendor_sim.py");
  for (bool empty_body : {false, true}) {
    sim.clear_log();
    if (empty_body) sim.add_fault({{"kind", "raw"}, {"status", 200}, {"content_type", "application/json"}, {"body", ""}});
    const SmokeRun run = run_https_smoke(url_of(sim));
    EXPECT_EQ(run.status, 0) << empty_body;
    EXPECT_EQ(run.out, kOk);
    EXPECT_EQ(health_requests(sim), 1u) << sim.requests().dump();
  }
}

// Without a CA bundle the self-test must fail before any connection, which leaves the simulator's
// request log empty.
TEST(HttpsSelfTest, MissingBundleFailsWithoutSendingAnything) {
  PackagedLayout layout;  // no CA bundle in the program folder
  SimProcess sim("vendor_sim.py");
  const SmokeRun run = run_https_smoke(url_of(sim));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "https=FAIL type=QivApiError\n");
  EXPECT_TRUE(sim.requests().empty()) << sim.requests().dump();
}

// Each case has its own scope, layout and simulator: a 503, a CA the bundle does not trust, and a
// host name the certificate does not cover. All three give exit 1 and the same failure line.
TEST(HttpsSelfTest, ServerErrorAndUntrustedServersFail) {
  {
    PackagedLayout layout(cert_path("ca.crt"));
    SimProcess sim("vendor_sim.py");
    sim.add_fault({{"kind", "status"}, {"status", 503}, {"body", "down"}});
    const SmokeRun run = run_https_smoke(url_of(sim));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "https=FAIL type=QivApiError\n");
  }
  {
    // A bundle that trusts another CA only.
    PackagedLayout layout(cert_path("rogue_ca.crt"));
    SimProcess sim("vendor_sim.py");
    const SmokeRun run = run_https_smoke(url_of(sim));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "https=FAIL type=QivApiError\n");
  }
  {
    // 127.0.0.2 is loopback, but the server certificate does not name it.
    PackagedLayout layout(cert_path("ca.crt"));
    SimProcess sim("vendor_sim.py", {"--bind", "127.0.0.2"});
    const SmokeRun run = run_https_smoke(url_of(sim, "127.0.0.2"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "https=FAIL type=QivApiError\n");
  }
}

// A base URL that is not HTTPS is refused as a ValueError rather than a QivApiError.
TEST(HttpsSelfTest, PlainHttpBaseUrlIsAValueError) {
  PackagedLayout layout(cert_path("ca.crt"));
  const SmokeRun run = run_https_smoke("http://localhost:9");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "https=FAIL type=ValueError\n");
}

}  // namespace
}  // namespace qiv::test
