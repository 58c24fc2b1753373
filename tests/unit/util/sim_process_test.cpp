// The shared simulator ground, spoken to with openssl's client over real TLS.
#include "support/sim_process.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace qiv::test {
namespace {

// Sends one GET through the openssl command-line client, which checks the server against the given
// CA file and sends the test host name for SNI. Standard error is merged into the returned output,
// and the 10-second timeout keeps a stuck handshake from hanging the test.
std::string https_get(int port, const std::string& path, const std::string& ca) {
  std::string cmd = "printf 'GET " + path + " HTTP/1.1\\r\\nHost: qiv-site.test\\r\\nConnection: close\\r\\n\\r\\n' | "
                    "timeout 10 openssl s_client -quiet -verify_return_error -CAfile " + ca +
                    " -servername qiv-site.test -connect 127.0.0.1:" + std::to_string(port) + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(SimProcess, ServesTlsLogsRequestsAndAppliesFaults) {
  // Starts the echo simulator script as a separate process for this test.
  SimProcess sim("echo_sim.py");
  std::string ok = https_get(sim.https_port(), "/a?x=1", cert_path("ca.crt"));
  EXPECT_NE(ok.find("\"greeting\": \"hello\""), std::string::npos) << ok;

  // The status fault for /b answers 503 once; the next request for /b gets 200 again.
  sim.add_fault(Json{{"kind", "status"}, {"status", 503}, {"match", "/b"}});
  EXPECT_NE(https_get(sim.https_port(), "/b", cert_path("ca.crt")).find("503"), std::string::npos);
  EXPECT_NE(https_get(sim.https_port(), "/b", cert_path("ca.crt")).find("200 OK"), std::string::npos);

  Json log = sim.requests();
  // All three requests are logged, including the one answered by the fault.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["path"], "/a");
  EXPECT_EQ(log[0]["query"]["x"], "1");

  sim.control_post("/state", Json{{"greeting", "再见"}});
  EXPECT_EQ(sim.control_get("/state")["greeting"], "再见");
}

TEST(SimProcess, ClientsOutsideTheTestCaAreRefused) {
  SimProcess sim("echo_sim.py");
  // With -verify_return_error the client stops when the server's certificate doesn't chain to this
  // CA, so no request is sent and none is logged.
  std::string out = https_get(sim.https_port(), "/", cert_path("rogue_ca.crt"));
  EXPECT_EQ(out.find("200 OK"), std::string::npos) << out;
  EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
}  // namespace qiv::test
