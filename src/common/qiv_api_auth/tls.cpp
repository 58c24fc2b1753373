#include "qiv_api_auth/tls.hpp"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include "qiv_app_paths/app_paths.hpp"

namespace qiv_api_auth {

namespace fs = std::filesystem;

namespace {

fs::path resolved_bundle(const fs::path& candidate) {
  std::error_code ec;
  fs::path absolute = fs::absolute(candidate, ec);
  if (ec) absolute = candidate;
  // Follow links by hand first: weakly_canonical would stop at a dangling last link,
  // and the message should name the file the link points to.
  for (int hops = 0; hops < 40 && fs::is_symlink(absolute, ec); ++hops) {
    fs::path target = fs::read_symlink(absolute, ec);
    if (ec) break;
    absolute = target.is_absolute() ? target : absolute.parent_path() / target;
  }
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute.lexically_normal();
  if (!fs::is_regular_file(resolved, ec)) {
    throw TlsConfigurationError("公共根证书包缺失：" + resolved.string());
  }
  return resolved;
}

}  // namespace

fs::path locate_ca_bundle(bool is_compiled, const fs::path& app_dir, const fs::path& development_bundle) {
  if (is_compiled) return resolved_bundle(app_dir / BUNDLED_CA_FILENAME);
  std::error_code ec;
  // Neither a file nor a link of that name: the package itself is not installed.
  if (!fs::exists(fs::symlink_status(development_bundle, ec))) {
    throw TlsConfigurationError("ca-certificates 软件包的根证书包不可用：" +
                                development_bundle.string());
  }
  return resolved_bundle(development_bundle);
}

fs::path public_ca_bundle_path() {
  return locate_ca_bundle(qiv_app_paths::IS_COMPILED(), qiv_app_paths::APP_DIR(), fs::path(DEVELOPMENT_CA_BUNDLE));
}

QSslConfiguration verified_ssl_configuration(const fs::path& bundle) {
  QFile file(QString::fromStdString(bundle.string()));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("无法读取公共根证书包：" + bundle.string());
  }
  const QList<QSslCertificate> roots = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (roots.isEmpty()) {
    throw std::runtime_error("公共根证书包中没有可用的证书：" + bundle.string());
  }
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Replacing the CA list also switches off Qt's on-demand loading of system roots.
  config.setCaCertificates(roots);
  // Verification of the chain and of the host name; Qt checks the name whenever the
  // peer is verified.
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  config.setPeerVerifyDepth(0);
  return config;
}

QSslConfiguration create_verified_ssl_context() { return verified_ssl_configuration(public_ca_bundle_path()); }

}  // namespace qiv_api_auth
