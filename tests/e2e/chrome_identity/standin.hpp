#pragma once
// The DevTools stand-in (tests/sim/devtools_sim.py) listening on 127.0.0.1:9333, run
// by a copy of the Python interpreter named "chromium" (or by the plain interpreter)
// with a browser's argument list after its own.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {

// The interpreter binary behind QIV_PYTHON (which may be a launcher script).
inline std::filesystem::path python_binary() {
  std::string cmd = std::string("'") + QIV_PYTHON + "' -c 'import os,sys; print(os.path.realpath(sys.executable))'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + std::string(QIV_PYTHON));
  char buf[4096] = {};
  std::string out = std::fgets(buf, sizeof buf, p) ? buf : "";
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) throw std::runtime_error("cannot find the Python interpreter");
  return out;
}

class DevToolsStandIn {
 public:
  explicit DevToolsStandIn(const std::vector<std::string>& browser_args, bool named_chromium = true) {
    std::string interpreter = python_binary().string();
    if (named_chromium) {
      const std::string copy = (dir_ / "chromium").string();
      std::filesystem::copy_file(interpreter, copy);
      interpreter = copy;
    }
    std::vector<std::string> args = {"--port", "9333"};
    args.insert(args.end(), browser_args.begin(), browser_args.end());
    sim_ = std::make_unique<SimProcess>("devtools_sim.py", args, std::chrono::seconds(60), interpreter);
  }
  SimProcess& sim() { return *sim_; }
  int pid() const { return sim_->pid(); }

 private:
  TempDir dir_;
  std::unique_ptr<SimProcess> sim_;
};

}  // namespace qiv::test
