/*
 * Runs a simulator script as a child process in its own process group, with stdout piped back so
 * the constructor can read its "READY https=... control=..." line naming both ports. Tests then
 * use the control port through plain_http, a small blocking HTTP/1.1 client. stop, also run by the
 * destructor, signals the whole group and closes the pipe. free_port asks the kernel for an unused
 * loopback port.
 */
#include "support/sim_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "util/json_bounded.hpp"

namespace qiv::test {

std::string cert_path(const std::string& name) { return std::string(QIV_TEST_CERTS_DIR) + "/" + name; }

SimProcess::SimProcess(const std::string& script, const std::vector<std::string>& args,
                       std::chrono::seconds ready_timeout, const std::string& interpreter) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // "-u" keeps Python's output unbuffered, so the READY line reaches the pipe as soon as it is
  // printed.
  std::vector<std::string> argv_s = {interpreter.empty() ? std::string(QIV_PYTHON) : interpreter, "-u", std::string(QIV_SIM_DIR) + "/" + script,
                                     "--cert", cert_path("server.crt"), "--key", cert_path("server.key")};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // Parent and child both call setpgid, so the child leads its own group before either side goes
  // on. stop relies on this when it signals the negative pid, which reaches the whole group.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(pipefd[1], 1);
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(pipefd[1]);
  pid_ = pid;
  out_fd_ = pipefd[0];
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + ready_timeout;
  // Reads until a newline arrives, the deadline passes, or the pipe reports end of file or an
  // error. Text after the first line may be read along, but sscanf ignores it.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  // Both ports must parse; otherwise the child is stopped and the text read so far goes into the
  // error.
  if (std::sscanf(line.c_str(), "READY https=%d control=%d", &https_port_, &control_port_) != 2) {
    stop();
    throw std::runtime_error("simulator " + script + " did not start: " + line);
  }
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::stop() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    // SIGTERM gets up to 50 checks 20 ms apart, about one second, before SIGKILL. pid_ and out_fd_
    // are reset, so a second stop, as from the destructor, does nothing.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(20000);
    }
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (out_fd_ >= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
}

Json SimProcess::control_get(const std::string& path) const {
  auto r = plain_http(control_port_, "GET", path);
  // A body that does not parse as JSON comes back as a null Json instead of throwing.
  return json::parse_bounded(r.body).value_or(Json());
}

Json SimProcess::control_post(const std::string& path, const Json& body) const {
  auto r = plain_http(control_port_, "POST", path, json::dump(body, -1));
  return json::parse_bounded(r.body).value_or(Json());
}

void SimProcess::add_fault(const Json& fault) const { control_post("/faults", Json{{"faults", Json::array({fault})}}); }
Json SimProcess::requests() const { return control_get("/log")["requests"]; }
void SimProcess::clear_log() const { control_post("/log/clear"); }

HttpReply plain_http(int port, const std::string& method, const std::string& path, const std::string& body,
                     const std::string& content_type, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Splits the millisecond timeout into seconds and microseconds, e.g. 1500 ms gives 1 s and
  // 500000 us; the same value is used for receive and send.
  timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port) + " failed");
  }
  // Host carries the port: some peers (Chromium's DevTools) name addresses after it.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  // A POST without a body still sends "Content-Length: 0".
  if (!body.empty() || method == "POST") {
    req += "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  // Read by Content-Length when the reply names one (a peer may keep the connection
  // open despite "Connection: close"), else until the peer closes.
  std::string raw;
  char buf[65536];
  size_t header_end = std::string::npos, want = std::string::npos;
  while (want == std::string::npos || raw.size() < want) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
    if (header_end == std::string::npos && (header_end = raw.find("\r\n\r\n")) != std::string::npos) {
      std::string head = raw.substr(0, header_end);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto cl = head.find("content-length:");
      // Header names are matched lower-cased. The wanted total is the header length plus the
      // 4-byte blank line plus the body, e.g. headers ending at 100 with Content-Length 20 give
      // 124 bytes.
      if (cl != std::string::npos) want = header_end + 4 + std::stoul(head.substr(cl + 15));
    }
  }
  ::close(fd);
  HttpReply out;
  // Reads the status from a line such as "HTTP/1.1 200 OK"; status stays 0 when nothing of that
  // shape arrived, and that case throws.
  std::sscanf(raw.c_str(), "HTTP/1.%*d %d", &out.status);
  if (header_end != std::string::npos) out.body = raw.substr(header_end + 4);
  if (out.status == 0) throw std::runtime_error("no HTTP reply from port " + std::to_string(port));
  return out;
}

// Binding to port 0 lets the kernel pick an unused port, read back with getsockname. The socket is
// closed at once, so the port is released for the caller to bind.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace qiv::test
