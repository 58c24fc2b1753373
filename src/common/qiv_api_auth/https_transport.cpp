// HTTPS transport: one HTTP/1.1 exchange on its own TLS connection, driven by a local
// event loop so plain worker threads can use it without an application event loop
// running there. Written on a bare socket rather than a higher-level HTTP client so
// that a request is sent exactly once (no silent re-sends after a dropped
// connection), nothing is added to it (no proxy, no compression, no cookies), and
// no redirect is ever followed.
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>

#include "util/http_reply_parser.hpp"
#include "qiv_api_auth/transport.hpp"

namespace qiv_api_auth {

TransportError::TransportError(bool timed_out, std::string kind)
    : std::runtime_error("transport failure: " + kind), timed_out_(timed_out), kind_(std::move(kind)) {}

namespace {

constexpr qint64 kReadChunk = 16 * 1024;

std::string socket_error_kind(QAbstractSocket::SocketError error) {
  const char* key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
  return key ? key : "UnknownSocketError";
}

bool safe_header_text(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// The request target exactly as the client built it (path and query, without any
// fragment): an encoded "/" or an empty segment must reach the server unchanged.
QByteArray request_target(const std::string& url) {
  const size_t authority = url.find("://");
  const size_t start = url.find_first_of("/?#", authority == std::string::npos ? 0 : authority + 3);
  if (start == std::string::npos) return "/";
  QByteArray target = QByteArray::fromStdString(url.substr(start, url.find('#', start) - start));
  if (target.isEmpty() || target.front() != '/') target.prepend('/');
  return target;
}

QByteArray request_bytes(const PreparedRequest& request, const QUrl& url) {
  const QByteArray target = request_target(request.url);
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      throw TransportError(false, "InvalidUrl");
    }
  }
  QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = "[" + host + "]";
  if (url.port(443) != 443) host += ":" + QByteArray::number(url.port());

  QByteArray out = QByteArray::fromStdString(request.method) + " " + target + " HTTP/1.1\r\n";
  out += "Host: " + host + "\r\n";
  for (const auto& [name, value] : request.headers) {
    if (!safe_header_text(name) || !safe_header_text(value)) {
      // The value may be a credential: say which header, never what it held.
      throw std::invalid_argument("request header " + (safe_header_text(name) ? name : std::string("?")) +
                                  " holds a line break");
    }
    out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
  }
  const bool sends_body = request.body.has_value() || request.method == "POST" || request.method == "PUT" ||
                          request.method == "PATCH";
  if (sends_body) out += "Content-Length: " + QByteArray::number(qsizetype(request.body ? request.body->size() : 0)) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (request.body) out += QByteArray::fromStdString(*request.body);
  return out;
}

class QtHttpsTransport final : public Transport {
 public:
  explicit QtHttpsTransport(const QSslConfiguration& tls) : tls_(tls) {}

  TransportReply perform(const PreparedRequest& request, double timeout_seconds, size_t read_limit) const override {
    if (!QCoreApplication::instance()) {
      throw std::logic_error("the HTTPS transport needs a QCoreApplication in the process");
    }
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
      throw TransportError(false, "InvalidUrl");
    }
    const QByteArray outgoing = request_bytes(request, url);
    HttpReplyParser parser(read_limit, request.method == "HEAD");

    QSslSocket socket;
    socket.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    socket.setSslConfiguration(tls_);
    socket.setReadBufferSize(kReadChunk * 4);

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(static_cast<int>(std::clamp(timeout_seconds * 1000.0, 1.0, double(INT_MAX))));
    bool timed_out = false;
    bool closed = false;
    bool done = false;  // a quit() before exec() would be lost, so exec() checks this
    auto finish = [&] {
      done = true;
      loop.quit();
    };
    std::optional<QAbstractSocket::SocketError> failure;

    auto drain = [&] {
      while (!parser.finished() && socket.bytesAvailable() > 0) {
        const QByteArray chunk = socket.read(kReadChunk);
        if (chunk.isEmpty()) break;
        parser.feed(std::string_view(chunk.constData(), static_cast<size_t>(chunk.size())));
      }
      if (parser.finished()) finish();
    };
    auto on_close = [&] {
      if (closed) return;
      closed = true;
      drain();
      parser.connection_closed();
      finish();
    };

    QObject::connect(&socket, &QSslSocket::connected, &loop, [&] { idle.start(); });
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
      idle.start();
      socket.write(outgoing);
    });
    QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, &loop, [&] { idle.start(); });
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] {
      idle.start();
      drain();
    });
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, on_close);
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
      if (error == QAbstractSocket::RemoteHostClosedError) return on_close();
      if (!failure) failure = error;
      finish();
    });
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
      timed_out = true;
      finish();
    });

    idle.start();
    socket.connectToHostEncrypted(url.host(QUrl::FullyEncoded), static_cast<quint16>(url.port(443)));
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    if (!parser.finished() && !timed_out && !failure) drain();
    // Our own abort must not count as the peer's close: that would end a body read
    // until close that in truth stalled or failed, and pass it off as whole.
    QObject::disconnect(&socket, nullptr, &loop, nullptr);
    socket.abort();  // the rest of an oversized body is never read

    if (parser.capped() || parser.complete()) return TransportReply{parser.status(), parser.body()};
    // An error reply counts once its headers are in: a body that then stalls, breaks
    // off or is cut short only loses the server's message (an unfinished body is
    // never read as a message). A success only ever counts whole.
    const bool error_status = parser.has_status() && (parser.status() < 200 || parser.status() > 299);
    if (error_status && parser.headers_complete()) return TransportReply{parser.status(), {}};
    if (timed_out) throw TransportError(true, "TimeoutError");
    if (parser.failed()) throw TransportError(false, "ProtocolError");
    if (failure) {
      if (*failure == QAbstractSocket::SocketTimeoutError) throw TransportError(true, "TimeoutError");
      throw TransportError(false, socket_error_kind(*failure));
    }
    // Closed while the headers of an error reply were still arriving: the status stands.
    if (error_status) return TransportReply{parser.status(), {}};
    throw TransportError(false, "RemoteHostClosedError");
  }

 private:
  QSslConfiguration tls_;
};

}  // namespace

std::shared_ptr<const Transport> make_https_transport(const QSslConfiguration& tls) {
  return std::make_shared<QtHttpsTransport>(tls);
}

}  // namespace qiv_api_auth
