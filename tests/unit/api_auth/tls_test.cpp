// Lookup of the CA bundle and the TLS configuration made from it.
#include "qiv_api_auth/tls.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include "qiv_api_auth/client.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/scoped_env.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace qiv_api_auth {
namespace {

namespace fs = std::filesystem;
using qiv::test::cert_path;
using qiv::test::TempDir;

// Each test gets a fresh temporary folder, and SetUp makes sure a Qt application exists before any
// Qt SSL class is used.
class TlsLookup : public ::testing::Test {
 protected:
  void SetUp() override { qiv::test::ensure_qt_application(); }
  TempDir dir;
};

// Returns the message of a TlsConfigurationError thrown by f, or a marker text when f returns
// normally; any other exception leaves the helper and fails the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const TlsConfigurationError& e) {
    return e.what();
  }
  return "<no TlsConfigurationError>";
}

// With the packaged flag set, only the program folder is searched and the system path is never
// consulted; the result is canonical.
TEST_F(TlsLookup, PackagedLayoutUsesTheBundleInTheProgramFolder) {
  qiv::test::write_all(dir / "qiv_public_ca_bundle.pem", qiv::test::read_all(cert_path("ca.crt")));
  EXPECT_EQ(locate_ca_bundle(true, dir.path(), "/nonexistent"), fs::canonical(dir / "qiv_public_ca_bundle.pem"));
}

// The error names the bundle under the resolved real folder, not under the link it was reached
// through.
TEST_F(TlsLookup, MissingBundleNamesTheFullResolvedPath) {
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "link");
  const fs::path expected = fs::canonical(dir / "real") / "qiv_public_ca_bundle.pem";
  EXPECT_EQ(error_of([&] { locate_ca_bundle(true, dir / "link", "/x"); }),
            "公共根证书包缺失：" + expected.string());
}

// A link to a file resolves to its target, a folder with the bundle's name counts as absent, and a
// dangling link is reported with the path it points to.
TEST_F(TlsLookup, LinksAreFollowedAndNonFilesRefused) {
  qiv::test::write_all(dir / "target.pem", "pem");
  fs::create_symlink(dir / "target.pem", dir / "qiv_public_ca_bundle.pem");
  EXPECT_EQ(locate_ca_bundle(true, dir.path(), "/x"), fs::canonical(dir / "target.pem"));

  TempDir folder_case;
  fs::create_directories(folder_case / "qiv_public_ca_bundle.pem");
  EXPECT_NE(error_of([&] { locate_ca_bundle(true, folder_case.path(), "/x"); }).find("公共根证书包缺失："),
            std::string::npos);

  TempDir dangling;
  fs::create_symlink(dangling / "gone.pem", dangling / "qiv_public_ca_bundle.pem");
  EXPECT_EQ(error_of([&] { locate_ca_bundle(true, dangling.path(), "/x"); }),
            "公共根证书包缺失：" + (fs::canonical(dangling.path()) / "gone.pem").string());
}

// Without the packaged flag the third argument is the bundle, and its absence gets its own
// message; the success check runs only where the development bundle exists on this machine.
TEST_F(TlsLookup, DevelopmentLayoutWithoutThePackageSaysSo) {
  std::string msg = error_of([&] { locate_ca_bundle(false, dir.path(), dir / "ca-certificates.crt"); });
  EXPECT_NE(msg.find("ca-certificates 软件包的根证书包不可用："), std::string::npos) << msg;
  if (fs::exists(DEVELOPMENT_CA_BUNDLE)) {
    EXPECT_EQ(locate_ca_bundle(false, dir.path(), fs::path(DEVELOPMENT_CA_BUNDLE)),
              fs::canonical(fs::path(DEVELOPMENT_CA_BUNDLE)));
  }
}

// The configuration trusts only the certificates in that file and verifies the peer.
TEST_F(TlsLookup, ConfigurationTrustsExactlyTheBundle) {
  const QSslConfiguration config = verified_ssl_configuration(cert_path("ca.crt"));
  const auto expected = QSslCertificate::fromPath(QString::fromStdString(cert_path("ca.crt")));
  ASSERT_EQ(expected.size(), 1);
  EXPECT_EQ(config.caCertificates(), expected);
  EXPECT_EQ(config.peerVerifyMode(), QSslSocket::VerifyPeer);
}

// A file without certificates fails with a plain runtime_error naming the file, not
// TlsConfigurationError, and the client passes it on instead of turning it into a QivApiError. The
// more specific handlers come first, so they catch those types before the runtime_error handler
// can.
TEST_F(TlsLookup, UnreadableOrEmptyBundleIsNotAConfigurationError) {
  qiv::test::write_all(dir / "empty.pem", "no certificates here\n");
  try {
    verified_ssl_configuration(dir / "empty.pem");
    FAIL() << "accepted a bundle without certificates";
  } catch (const TlsConfigurationError&) {
    FAIL() << "must be the TLS facility's own error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "公共根证书包中没有可用的证书：" + (dir / "empty.pem").string());
  }
  qiv::test::PackagedLayout layout(dir / "empty.pem");
  try {
    QivApiClient client("https://localhost:1");
    FAIL() << "client built on a bundle without certificates";
  } catch (const QivApiError&) {
    FAIL() << "the TLS facility's error passes untranslated";
  } catch (const std::runtime_error&) {
  }
}

// With no bundle at all the client refuses to build and reports TLS_CA_UNAVAILABLE with status 0.
TEST_F(TlsLookup, MissingBundleBlocksTheClient) {
  qiv::test::PackagedLayout layout;  // no bundle in the program folder
  try {
    QivApiClient client("https://localhost:1");
    FAIL() << "client built without a CA bundle";
  } catch (const QivApiError& e) {
    EXPECT_EQ(e.code(), "TLS_CA_UNAVAILABLE");
    EXPECT_EQ(e.message(), "QIV HTTPS 根证书包缺失或不可读取，已安全阻止连接。");
    EXPECT_EQ(e.http_status(), 0);
  }
}

// The path is looked up again on each call, so a bundle installed after a failed lookup is found
// at once, and disabling the compiled layout and reloading switches to the development bundle.
TEST_F(TlsLookup, LookupFollowsTheFolderLayoutOnEveryCall) {
  qiv::test::PackagedLayout layout;
  EXPECT_NE(error_of([] { public_ca_bundle_path(); }).find(layout.ca_bundle_path().string()), std::string::npos);
  layout.install_ca_bundle(cert_path("ca.crt"));
  EXPECT_EQ(public_ca_bundle_path(), layout.ca_bundle_path());

  qiv::test::ScopedEnv env;
  env.set("QIV_PC_FORCE_COMPILED", "0");
  qiv_app_paths::reload_for_tests();
  if (fs::exists(DEVELOPMENT_CA_BUNDLE)) {
    EXPECT_EQ(public_ca_bundle_path(), fs::canonical(fs::path(DEVELOPMENT_CA_BUNDLE)));
  }
}

}  // namespace
}  // namespace qiv_api_auth
