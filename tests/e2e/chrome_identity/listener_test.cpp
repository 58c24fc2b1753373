// Who listens on the dedicated port, read from the system's own tables with real
// sockets on 9333.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qiv_pc_chrome_identity/process_identity.hpp"
#include "support/error_message.hpp"
#include "support/listen_socket.hpp"

namespace ci = qiv_pc_chrome_identity;

namespace qiv::test {
namespace {

// A child process that listens on 127.0.0.1:port until it is killed.
class ListeningChild {
 public:
  explicit ListeningChild(int port) {
    int ready[2];
    // The pipe makes the parent wait until the child reports whether it is listening, with '1' or
    // '0'.
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      char ok = listen_on("127.0.0.1", port) >= 0 ? '1' : '0';
      (void)::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    char ok = '0';
    (void)::read(ready[0], &ok, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(ok, '1');
  }
  // Killing and then reaping the child frees the port before the next test.
  ~ListeningChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
};

std::string identity_error(const std::function<void()>& f) { return error_message<ci::ChromeIdentityError>(f); }

TEST(ListenerOnPort9333, OneLoopbackListenerIsNamed) {
  int fd = listen_on("127.0.0.1", 9333);
  ASSERT_GE(fd, 0);
  // listener_pid names this process; after close it returns nullopt.
  EXPECT_EQ(ci::listener_pid(9333), static_cast<int>(::getpid()));
  auto process = ci::listener_process(9333);
  ASSERT_TRUE(process.has_value());
  EXPECT_EQ((*process)["pid"], static_cast<int>(::getpid()));
  ::close(fd);
  EXPECT_EQ(ci::listener_pid(9333), std::nullopt);
}

TEST(ListenerOnPort9333, AnyAddressIsRefused) {
  int fd = listen_on("0.0.0.0", 9333);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(identity_error([] { ci::listener_pid(9333); }), "CDP 9333 未绑定专用 IPv4 loopback 地址，拒绝连接。");
  ::close(fd);
}

TEST(ListenerOnPort9333, TwoProcessesAreNamedAscending) {
  // Both children listen on one port at once, relying on listen_on sharing the port unless
  // share_port is false.
  ListeningChild a(9333), b(9333);
  const int lo = std::min(a.pid(), b.pid()), hi = std::max(a.pid(), b.pid());
  // The PIDs are listed ascending, whatever the fork order.
  EXPECT_EQ(identity_error([] { ci::listener_pid(9333); }),
            "CDP 9333 出现多个监听进程：[" + std::to_string(lo) + ", " + std::to_string(hi) + "]。");
}

TEST(ListenerOnPort9333, ALongerPortWithTheSameDigitsIsNotTheListener) {
  // 19333 ends in the same digits as 9333, but the match must be on the exact port.
  int fd = listen_on("127.0.0.1", 19333);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ci::listener_pid(9333), std::nullopt);
  ::close(fd);
}

TEST(ListenerOnPort9333, AnInheritedSocketNamesTheProcessThatHandedItDown) {
  // Inherited by the child below.
  int fd = listen_on("127.0.0.1", 9333, {.share_port = false, .inheritable = true});
  ASSERT_GE(fd, 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) ::pause();
  }
  EXPECT_EQ(ci::listener_pid(9333), static_cast<int>(::getpid()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fd);
}

}  // namespace
}  // namespace qiv::test
