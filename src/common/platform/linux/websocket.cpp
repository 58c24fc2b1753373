// The blocking WebSocket client on Qt WebSockets. Qt sockets only move while an event
// loop runs on their thread, so every blocking call runs a local QEventLoop until its
// condition holds or its time-out passes; no application event loop is needed, and
// the caller may be a plain std::thread.
#include <QAbstractSocket>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtWebSockets/QWebSocket>

#include <deque>
#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/websocket.hpp"

namespace qiv::platform {
namespace {

// Qt's event loops and sockets need an application object. The programs make their
// own before anything else; console tools and tests get a bare one, made once and
// kept for the life of the process.
void ensure_qt_application() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "qiv";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);  // NOLINT: lives as long as the process
    }
  });
}

class QtWebSocket final : public WebSocket {
 public:
  explicit QtWebSocket(double receive_timeout)
      : receive_timeout_(receive_timeout), owner_(QThread::currentThread()) {
    // A thread that Qt did not start gets its event dispatcher with its first event
    // loop; the socket's notifiers and timers need it from the start.
    { QEventLoop make_dispatcher; }
    ws_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);  // no Origin header
    ws_->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(ws_, &QWebSocket::connected, [this] {
      connected_ = true;
      wake();
    });
    QObject::connect(ws_, &QWebSocket::disconnected, [this] {
      if (reason_.empty()) {
        reason_ = "connection closed by peer";
        if (ws_->closeCode() != QWebSocketProtocol::CloseCodeNormal || !ws_->closeReason().isEmpty())
          reason_ += " (code " + std::to_string(static_cast<int>(ws_->closeCode())) + " " +
                     ws_->closeReason().toStdString() + ")";
      }
      closed_ = true;
      wake();
    });
    QObject::connect(ws_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     [this](QAbstractSocket::SocketError) {
                       // On a refused handshake Qt reports the error but never
                       // "disconnected": the error alone ends the connection.
                       if (reason_.empty()) reason_ = ws_->errorString().toStdString();
                       closed_ = true;
                       wake();
                     });
    QObject::connect(ws_, &QWebSocket::textMessageReceived, [this](const QString& m) {
      inbox_.push_back(m.toUtf8().toStdString());
      wake();
    });
    QObject::connect(ws_, &QWebSocket::binaryMessageReceived, [this](const QByteArray& m) {
      inbox_.push_back(m.toStdString());
      wake();
    });
  }

  ~QtWebSocket() override {
    if (QThread::currentThread() == owner_) {
      close();
      QObject::disconnect(ws_, nullptr, nullptr, nullptr);
      delete ws_;
    } else {
      QObject::disconnect(ws_, nullptr, nullptr, nullptr);  // its handlers point at this object
      ws_->deleteLater();  // thread-safe; runs on the owner thread
    }
  }

  void open(const std::string& url, double connect_timeout) {
    QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || (u.scheme() != "ws" && u.scheme() != "wss"))
      throw WebSocketConnectionError("not a WebSocket address: " + url);
    ws_->open(u);
    wait_until(connect_timeout, [this] { return connected_ || closed_; });
    if (connected_ && !closed_) return;
    std::string why = closed_ ? reason_ : "connect timed out";
    ws_->abort();
    closed_ = true;
    throw WebSocketConnectionError("WebSocket connect to " + url + " failed: " + why);
  }

  void send_text(const std::string& text) override {
    check_thread();
    if (closed_) throw WebSocketConnectionError("websocket is already closed: " + reason_);
    ws_->sendTextMessage(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    ws_->flush();
    if (closed_) throw WebSocketConnectionError("websocket is already closed: " + reason_);
  }

  std::string receive_text() override {
    check_thread();
    if (inbox_.empty() && !closed_) wait_until(receive_timeout_, [this] { return !inbox_.empty() || closed_; });
    if (!inbox_.empty()) {
      std::string m = std::move(inbox_.front());
      inbox_.pop_front();
      return m;
    }
    if (closed_) throw WebSocketConnectionError("websocket is already closed: " + reason_);
    throw WebSocketTimeout("WebSocket receive timed out");
  }

  void set_receive_timeout(double seconds) override { receive_timeout_ = seconds; }
  double receive_timeout() const override { return receive_timeout_; }

  void close() override {
    if (closed_ || QThread::currentThread() != owner_) return;
    reason_ = "closed by this side";
    ws_->close();
    wait_until(1.0, [this] { return ws_->state() == QAbstractSocket::UnconnectedState; });
    if (ws_->state() != QAbstractSocket::UnconnectedState) ws_->abort();
    closed_ = true;
  }

  bool is_open() const override { return connected_ && !closed_; }

 private:
  void check_thread() const {
    if (QThread::currentThread() != owner_)
      throw WebSocketConnectionError("websocket used from a thread other than the one that opened it");
  }

  void wake() {
    if (loop_ != nullptr) loop_->quit();
  }

  // Runs this thread's events until `done` holds or `seconds` have passed.
  // A timer holds at most INT_MAX ms (some 24 days): a longer wait re-arms it.
  void wait_until(double seconds, const std::function<bool()>& done) {
    QEventLoop loop;
    loop.processEvents(QEventLoop::AllEvents);
    if (done() || !(seconds > 0)) return;
    constexpr double kMaxMs = std::numeric_limits<int>::max();
    double left_ms = seconds * 1000.0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop_ = &loop;
    while (!done() && left_ms > 0) {
      const double slice = std::min(left_ms, kMaxMs);
      left_ms -= slice;
      timer.start(static_cast<int>(slice + 0.5));
      while (!done() && timer.isActive()) loop.exec();
    }
    loop_ = nullptr;
  }

  QWebSocket* ws_ = nullptr;
  double receive_timeout_;
  QThread* owner_;
  QEventLoop* loop_ = nullptr;
  std::deque<std::string> inbox_;
  bool connected_ = false;
  bool closed_ = false;
  std::string reason_;
};

}  // namespace

std::unique_ptr<WebSocket> websocket_connect_direct(const std::string& url, double connect_timeout_sec,
                                                    double receive_timeout_sec) {
  ensure_qt_application();
  auto ws = std::make_unique<QtWebSocket>(receive_timeout_sec);
  ws->open(url, connect_timeout_sec);
  return ws;
}

}  // namespace qiv::platform
