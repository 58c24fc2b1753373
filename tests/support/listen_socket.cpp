/*
 * Opens an IPv4 TCP listening socket for a test and checks, without waiting, whether a client is
 * queued on it.
 */
#include "support/listen_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace qiv::test {

int listen_on(const char* address, int port, ListenOptions options) {
  // Without inheritable, SOCK_CLOEXEC closes the socket in any program the test execs.
  int fd = ::socket(AF_INET, SOCK_STREAM | (options.inheritable ? 0 : SOCK_CLOEXEC), 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (options.share_port) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  // A failed bind or listen closes the descriptor, so the caller gets only -1; the backlog is 4.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool connection_pending(int listening_fd) {
  pollfd p{listening_fd, POLLIN, 0};
  // A timeout of 0 makes poll return at once; POLLIN on a listening socket means accept would not
  // block.
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace qiv::test
