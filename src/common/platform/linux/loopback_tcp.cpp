#include "platform/loopback_tcp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>

namespace qiv::platform {
namespace {

// Maps an errno value to the exception name carried by LoopbackTcpError; EPIPE counts as a reset
// like ECONNRESET, and any unlisted value becomes OSError.
std::string kind_of(int err) {
  switch (err) {
    case ECONNREFUSED: return "ConnectionRefusedError";
    case ECONNRESET:
    case EPIPE: return "ConnectionResetError";
    case ETIMEDOUT: return "TimeoutError";
    default: return "OSError";
  }
}

class LinuxLoopbackTcp final : public LoopbackTcp {
 public:
  LinuxLoopbackTcp(int fd, int timeout_ms) : fd_(fd), timeout_ms_(timeout_ms) {}
  ~LinuxLoopbackTcp() override { ::close(fd_); }

  // Waits until the socket is ready for `events`; throws on a time-out.
  void wait(short events) const {
    // The deadline covers the whole wait, so a poll restarted after EINTR only gets the time still
    // left; e.g. with 5000 ms and an interrupt after 1200 ms, the next poll gets about 3800 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw LoopbackTcpError("TimeoutError");
      pollfd p{fd_, events, 0};
      int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
      // Any reported event counts as ready, POLLERR and POLLHUP included; the following send, recv
      // or SO_ERROR check then reports the real failure.
      if (n > 0) return;
      if (n < 0 && errno != EINTR) throw LoopbackTcpError(kind_of(errno));
    }
  }

  void send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      wait(POLLOUT);
      // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE; a partial send
      // only trims the view, and the loop sends the rest.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw LoopbackTcpError(kind_of(errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  std::string receive() override {
    char buf[65536];
    for (;;) {
      wait(POLLIN);
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Returns one chunk of up to 64 KiB; an empty string means recv returned 0, i.e. the peer
      // closed the connection.
      if (n >= 0) return std::string(buf, static_cast<size_t>(n));
      if (errno == EINTR || errno == EAGAIN) continue;
      throw LoopbackTcpError(kind_of(errno));
    }
  }

  int fd_;
  int timeout_ms_;
};

}  // namespace

std::unique_ptr<LoopbackTcp> connect_loopback_tcp(int port, double timeout_seconds) {
  // Non-finite and sub-millisecond time-outs become 1 ms, and huge ones stop at INT_MAX ms; e.g.
  // 2.5 s gives 2500 ms, and NaN gives 1 ms.
  const double ms = std::isfinite(timeout_seconds) ? std::clamp(timeout_seconds * 1000.0, 1.0, double(INT_MAX)) : 1.0;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw LoopbackTcpError(kind_of(errno));
  // Made before connecting so that its destructor closes the descriptor if a later step throws.
  auto conn = std::make_unique<LinuxLoopbackTcp>(fd, static_cast<int>(ms));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) throw LoopbackTcpError(kind_of(errno));
    // A non-blocking connect finishes asynchronously: writability marks its end, and SO_ERROR
    // tells success from failure.
    conn->wait(POLLOUT);
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) throw LoopbackTcpError(kind_of(err));
  }
  return conn;
}

}  // namespace qiv::platform
