#pragma once
// A listening TCP socket of a test on an IPv4 address and port.

namespace qiv::test {

struct ListenOptions {
  bool share_port = true;     // SO_REUSEPORT: other sockets of the port may listen too
  bool inheritable = false;   // kept open in a child process (no close-on-exec)
};

// The listening socket, or -1 when it cannot be bound or listen.
int listen_on(const char* address, int port, ListenOptions options = {});

// Whether a connection waits to be accepted on the listening socket now.
bool connection_pending(int listening_fd);

}  // namespace qiv::test
