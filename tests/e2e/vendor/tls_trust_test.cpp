// Trust and routing of the vendor connection: only the bundle's roots, host names
// checked, and no proxy whatever the environment says.
#include <gtest/gtest.h>

#include <QNetworkProxyFactory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <cstdlib>
#include <map>
#include <optional>

#include "support/temp_dir.hpp"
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
  ScopedCaBundleOverride trust(cert_path("ca.crt"));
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
  ScopedCaBundleOverride trust(cert_path("ca.crt"));
  // 127.0.0.2 is loopback too, but the server certificate does not name it.
  SimProcess sim("vendor_sim.py", {"--bind", "127.0.0.2"});
  QivApiError e = api_error_of([&] { QivApiClient(sim_url(sim, "127.0.0.2"), 5.0).health(); });
  EXPECT_EQ(e.code(), "API_UNREACHABLE");
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(TlsTrust, RootsOutsideTheBundleAreNotConsulted) {
  // The process-wide default configuration stands in for the system's trust store:
  // it trusts the test CA, but the bundle holds only another root.
  QSslConfiguration system_like = QSslConfiguration::defaultConfiguration();
  system_like.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(cert_path("ca.crt"))));
  QSslConfiguration::setDefaultConfiguration(system_like);
  ::setenv("SSL_CERT_FILE", cert_path("ca.crt").c_str(), 1);

  ScopedCaBundleOverride trust(cert_path("rogue_ca.crt"));
  SimProcess sim("vendor_sim.py");
  QivApiError e = api_error_of([&] { QivApiClient(sim_url(sim), 5.0).health(); });
  EXPECT_EQ(e.code(), "API_UNREACHABLE");
  EXPECT_TRUE(sim.requests().empty());
  ::unsetenv("SSL_CERT_FILE");
}

// Sets variables for the test's lifetime and restores them afterwards.
class ScopedEnv {
 public:
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(TlsTrust, ProxiesFromTheEnvironmentAreIgnored) {
  ScopedCaBundleOverride trust(cert_path("ca.crt"));
  SimProcess sim("vendor_sim.py");
  const std::string dead = "http://127.0.0.1:" + std::to_string(qiv::test::free_port());
  ScopedEnv env;
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.set(name, dead);
  }
  env.set("no_proxy", std::nullopt);
  env.set("NO_PROXY", std::nullopt);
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
