#pragma once
// The TLS trust of every connection to the vendor's service: exactly the roots of
// one PEM bundle file (the one shipped in the program folder, or the Debian
// ca-certificates bundle in a development run). The system's trust store is never
// consulted, the peer must present a verified certificate, and its name must match
// the host.
#include <filesystem>
#include <stdexcept>
#include <string_view>

class QSslConfiguration;

namespace qiv_api_auth {

inline constexpr std::string_view BUNDLED_CA_FILENAME = "qiv_public_ca_bundle.pem";
// Bundle of Debian's ca-certificates package, used when running from the sources.
inline constexpr std::string_view DEVELOPMENT_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// The bundle cannot be found. Messages are English on purpose: they are for the
// logs of whoever installs the program; users see TLS_CA_UNAVAILABLE instead.
class TlsConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Absolute path (links resolved) of the bundle for the folder layout of
// qiv_app_paths, worked out on every call. Throws TlsConfigurationError when it is
// not a file.
std::filesystem::path public_ca_bundle_path();

// The lookup itself, for a given layout: packaged -> <app_dir>/qiv_public_ca_bundle.pem,
// development -> `development_bundle`.
std::filesystem::path locate_ca_bundle(bool is_compiled, const std::filesystem::path& app_dir,
                                       const std::filesystem::path& development_bundle);

// Client configuration trusting only the certificates of public_ca_bundle_path().
// A bundle that cannot be read or holds no certificate fails with std::runtime_error
// (not a TlsConfigurationError).
QSslConfiguration create_verified_ssl_context();
QSslConfiguration verified_ssl_configuration(const std::filesystem::path& bundle);

}  // namespace qiv_api_auth
