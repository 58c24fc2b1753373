/*
 * Sends one request to the vendor service and turns every outcome into JSON or a QivApiError. The
 * constructor checks the base URL and time-out, and takes its transport from the caller or, if
 * none is given, from the hook slot. _request builds the method, URL and headers and hands them to
 * the transport with a read limit one byte over the reply cap. It then maps transport failures,
 * non-2xx statuses and bad bodies onto error rows. The account endpoints only fill RequestOptions
 * and call _request.
 */
#include "qiv_api_auth/client.hpp"

#include <QSslConfiguration>
#include <QUrl>
#include <cmath>

#include "qiv_api_auth/tls.hpp"
#include "qiv_version/version.hpp"
#include "util/json_bounded.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace qiv_api_auth {

namespace {

constexpr size_t kClientVersionHeaderLimit = 64;  // code points

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string checked_base_url(std::string base_url) {
  base_url = without_trailing_slashes(std::move(base_url));
  const QUrl url(QString::fromStdString(base_url), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) {
    throw std::invalid_argument("QIV API Base URL 必须使用 HTTPS。");
  }
  return base_url;
}

double checked_timeout(double timeout) {
  // NaN and infinity fail isfinite, so only a finite positive time-out reaches the transport.
  if (!std::isfinite(timeout) || timeout <= 0) throw std::invalid_argument("QIV API timeout must be a positive number");
  return timeout;
}

std::shared_ptr<const Transport> verified_transport() {
  try {
    return make_https_transport(create_verified_ssl_context());
  } catch (const TlsConfigurationError&) {
    // Without the bundle no request may ever be sent unverified.
    throw QivApiError(errors::TLS_CA_UNAVAILABLE, 0);
  }
}

std::string body_text(const qiv::Json& payload) {
  try {
    return qiv::json::dump(payload, -1);
  } catch (const qiv::Json::exception&) {
    // The library's text would quote a byte of the value, which may be a password.
    throw std::invalid_argument("QIV API request body is not valid UTF-8 text");
  }
}


}  // namespace

qiv::HookSlot<std::shared_ptr<const Transport>()>& default_transport_slot() {
  // The slot is built on first use and starts out as verified_transport; a constructor given no
  // opener calls whatever the slot returns at that moment.
  static qiv::HookSlot<std::shared_ptr<const Transport>()> slot(verified_transport);
  return slot;
}

std::string api_base_url() { return qiv::settings::vendor_base_url(); }

QivApiClient::QivApiClient() : QivApiClient(api_base_url()) {}

// The members are initialised in declaration order, so an invalid URL or time-out throws before
// any TLS setup is tried.
QivApiClient::QivApiClient(std::string base_url, double timeout, std::shared_ptr<const Transport> opener)
    : base_url_(checked_base_url(std::move(base_url))),
      timeout_(checked_timeout(timeout)),
      opener_(opener ? std::move(opener) : default_transport_slot().get()()) {}

qiv::Json QivApiClient::_request(std::string_view method, std::string_view path, const RequestOptions& options) const {
  PreparedRequest request;
  request.method = qiv::text::upper(method);
  std::string_view relative = path;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  request.url = base_url_ + "/" + std::string(relative);

  std::string client_version(qiv_version::CLIENT_VERSION);
  if (!options.client_version.empty()) {
    client_version = qiv::text::slice(options.client_version, 0, kClientVersionHeaderLimit);
  }
  request.headers = {{"Accept", "application/json"},
                     {"User-Agent", std::string(qiv_version::CLIENT_VERSION)},
                     {"X-Client-Version", client_version}};
  if (options.payload) {
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.body = body_text(*options.payload);
  }
  if (!options.token.empty()) request.headers.emplace_back("Authorization", "Bearer " + options.token);
  if (!options.support_token.empty()) request.headers.emplace_back("X-Support-Session", options.support_token);

  TransportReply reply;
  try {
    // Asking for one byte past MAX_RESPONSE_BYTES lets a reply over the cap be told apart from one
    // exactly at it.
    reply = opener_->perform(request, timeout_, MAX_RESPONSE_BYTES + 1);
  } catch (const TransportError& failure) {
    if (failure.timed_out()) throw QivApiError(errors::API_TIMEOUT, 0);
    throw unreachable_error(failure.kind());
  }
  // A status of 0 is taken as 200.
  const int status = reply.status == 0 ? 200 : reply.status;

  if (status < 200 || status > 299) {
    std::string limited = reply.body.substr(0, MAX_RESPONSE_BYTES + 1);
    // Ill-formed bytes become U+FFFD: the text only picks the row of an error reply.
    qiv::Json payload = qiv::json::parse_bounded(qiv::text::repaired_utf8(limited)).value_or(qiv::Json::object());
    throw _translate_error(status, _message_text(payload), options.login);
  }
  // The size check runs first, so an oversized body is RESPONSE_TOO_LARGE even when it is also
  // invalid text; an empty body becomes an empty object.
  if (reply.body.size() > MAX_RESPONSE_BYTES) throw QivApiError(errors::RESPONSE_TOO_LARGE, status);
  if (reply.body.empty()) return qiv::Json::object();
  // Unlike an error body, a success body with ill-formed UTF-8 is refused, not repaired.
  if (!qiv::text::is_valid_utf8(reply.body)) throw QivApiError(errors::RESPONSE_NOT_JSON, status);
  // Nesting is bounded: every later copy, walk and text form of the answer recurses
  // once per level.
  std::optional<qiv::Json> decoded = qiv::json::parse_bounded(reply.body);
  if (!decoded) throw QivApiError(errors::RESPONSE_NOT_JSON, status);
  return std::move(*decoded);
}

qiv::Json QivApiClient::health() const { return _request("GET", "/health"); }

qiv::Json QivApiClient::login(std::string_view username, std::string_view password) const {
  RequestOptions options;
  // Only the name is stripped; the password goes out byte for byte.
  options.payload = qiv::Json{{"username", qiv::text::strip(username)}, {"password", std::string(password)}};
  options.login = true;
  return _request("POST", "/api/auth/login", options);
}

qiv::Json QivApiClient::me(const std::string& token) const {
  RequestOptions options;
  options.token = token;
  return _request("GET", "/api/auth/me", options);
}

qiv::Json QivApiClient::logout(const std::string& token) const {
  RequestOptions options;
  options.token = token;
  return _request("POST", "/api/auth/logout", options);
}

qiv::Json QivApiClient::version() const { return _request("GET", "/api/version"); }

}  // namespace qiv_api_auth
