// Trust and routing of the vendor connection: only the bundle's roots, host names
// checked, and no proxy whatever the environment says.
#include <gtest/gtest.h>

#include <QNetworkProxyFactory>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "support/scoped_env.hpp"
#include "vendor_fixture.hpp"

namespace qiv_api_auth::test {
namespace {

using qiv::Json;
using qiv::test::cert_path;
using qiv::test::SimProcess;

class TlsTrust : public ::testing::Test {
 protected:
  void SetUp() override { qiv::test::ensure_qt_application(); }
};

TEST_F(TlsTrust, ServerFromAnotherCaIsRefusedBeforeAnythingIsSent) {
  qiv::test::PackagedLayout layout(cert_path("ca.crt"));
  SimProcess rogue("vendor_sim.py", {"--cert", cert_path("rogue_server.crt"), "--key", cert_path("rogue_server.key")});
  QivApiClient client(sim_url(rogue), 5.0);
  for (auto call : std::vector<std::function<void()>>{[&] { client.health(); },
                                                      [&] { client.login(kUser, kPassword); },
                                                      [&] { client.me("tok-abc"); }}) {
    QivApiError e = api_error_of(call);
    EXPECT_EQ(e.code(), "API_UNREACHABLE");
    EXPECT_EQ(e.http_status(), 0);
    EXPECT_NE(e.message().find("Ssl"), std::string::npos) << e.message();
  }
  EXPECT_TRUE(rogue.requests().empty()) << rogue.requests().dump();
}

TEST_F(TlsTrust, CertificateForAnotherHostIsRefused) {
  qiv::test::PackagedLayout layout(cert_path("ca.crt"));
  // 127.0.0.2 is loopback too, but the server certificate does not name it.
  SimProcess sim("vendor_sim.py", {"--bind", "127.0.0.2"});
  QivApiError e = api_error_of([&] { QivApiClient(sim_url(sim, "127.0.0.2"), 5.0).health(); });
  EXPECT_EQ(e.code(), "API_UNREACHABLE");
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(TlsTrust, RootsOutsideTheBundleAreNotConsulted) {
  // The process-wide default configuration stands in for the system's trust store:
  // it trusts the test CA, but the bundle holds only another root.
  const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration system_like = original;
  system_like.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(cert_path("ca.crt"))));
  QSslConfiguration::setDefaultConfiguration(system_like);
  qiv::test::ScopedEnv env;
  env.set("SSL_CERT_FILE", cert_path("ca.crt"));

  qiv::test::PackagedLayout layout(cert_path("rogue_ca.crt"));
  SimProcess sim("vendor_sim.py");
  QivApiError e = api_error_of([&] { QivApiClient(sim_url(sim), 5.0).health(); });
  EXPECT_EQ(e.code(), "API_UNREACHABLE");
  EXPECT_TRUE(sim.requests().empty());
  QSslConfiguration::setDefaultConfiguration(original);
}

TEST_F(TlsTrust, ProxiesFromTheEnvironmentAreIgnored) {
  qiv::test::PackagedLayout layout(cert_path("ca.crt"));
  SimProcess sim("vendor_sim.py");
  const std::string dead = "http://127.0.0.1:" + std::to_string(qiv::test::free_port());
  qiv::test::ScopedEnv env;
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.set(name, dead);
  }
  env.unset("no_proxy");
  env.unset("NO_PROXY");
  // Let Qt read the environment's proxies for everyone who does not opt out, and check
  // that it really would route this URL through the dead proxy.
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  const auto chosen = QNetworkProxyFactory::systemProxyForQuery(
      QNetworkProxyQuery(QUrl(QString::fromStdString(sim_url(sim) + "/health"))));
  ASSERT_FALSE(chosen.isEmpty());
  EXPECT_NE(chosen.first().type(), QNetworkProxy::NoProxy) << "the environment's proxy is not seen by Qt";

  QivApiClient client(sim_url(sim), 5.0);
  EXPECT_EQ(client.health()["status"], "ok");
  const std::string token = client.login(kUser, kPassword)["access_token"];
  EXPECT_EQ(client.me(token)["user"]["username"], kUser);
  EXPECT_EQ(sim.requests().size(), 3u);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
}

}  // namespace
}  // namespace qiv_api_auth::test
