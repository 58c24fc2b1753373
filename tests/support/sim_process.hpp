#pragma once
// Starts one of the project's simulators (tests/sim/*.py) as a child process for a
// test, waits for its READY line, talks to its plain-HTTP control interface, and
// always stops it again (destructor kills the whole process group).
#include <chrono>
#include <string>
#include <vector>

#include "util/json_file.hpp"

namespace qiv::test {

class SimProcess {
 public:
  // `script` is a file name below tests/sim, e.g. "site_sim.py". Extra arguments are
  // passed after the certificate options (--cert, --key). `interpreter`: the Python
  // executable to run it with (default: the build's Python).
  explicit SimProcess(const std::string& script, const std::vector<std::string>& args = {},
                      std::chrono::seconds ready_timeout = std::chrono::seconds(60),
                      const std::string& interpreter = "");
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  int https_port() const { return https_port_; }
  int control_port() const { return control_port_; }
  int pid() const { return pid_; }

  Json control_get(const std::string& path) const;
  Json control_post(const std::string& path, const Json& body = Json::object()) const;

  // Convenience for the fault queue and the request log.
  void add_fault(const Json& fault) const;
  Json requests() const;
  void clear_log() const;

  void stop();

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int https_port_ = 0;
  int control_port_ = 0;
};

// Path of a test certificate file (ca.crt, server.crt, rogue_ca.crt ...).
std::string cert_path(const std::string& name);

// A blocking HTTP/1.1 exchange with 127.0.0.1:port (plain HTTP). Returns the status
// and the body; throws std::runtime_error when the connection fails.
struct HttpReply {
  int status = 0;
  std::string body;
};
HttpReply plain_http(int port, const std::string& method, const std::string& path,
                     const std::string& body = "", const std::string& content_type = "application/json",
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// A free TCP port on 127.0.0.1 at the time of the call.
int free_port();

}  // namespace qiv::test
