#pragma once
// A process facility whose answers a test sets, counting the handles it opens and
// closes and the processes it ends. Installed through the module's provider slot.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_identity.hpp"
#include "qiv_pc_chrome_identity/process_identity.hpp"

namespace qiv::test {

// A NUL-terminated argument block.
inline std::string argument_block(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) out += a + '\0';
  return out;
}

class FakeProcessApi : public platform::ProcessApi {
 public:
  std::optional<std::vector<platform::TcpListener>> listeners = std::vector<platform::TcpListener>{};
  bool can_open = true;
  std::vector<bool> alive_answers;  // consumed one per liveness check; then `alive_after`
  bool alive_after = true;
  std::optional<std::string> image = "/usr/lib/chromium/chromium";
  std::optional<std::string> block;
  std::optional<int> parent = 1;
  std::optional<uint64_t> started = 123456;
  bool can_terminate = true;

  int opened = 0, closed = 0, terminated = 0, alive_checks = 0;
  std::vector<long long> handles_used;  // the handle of every read

  std::optional<std::vector<platform::TcpListener>> tcp_listeners(int) override { return listeners; }
  platform::ProcessHandle open(int pid, bool) override {
    if (!can_open) return {pid, -1};
    ++opened;
    return {pid, 1000 + opened};
  }
  void close(platform::ProcessHandle& h) override {
    if (h.valid()) ++closed;
    h.os = -1;
  }
  bool alive(const platform::ProcessHandle& h) override {
    handles_used.push_back(h.os);
    size_t i = static_cast<size_t>(alive_checks++);
    return i < alive_answers.size() ? alive_answers[i] : alive_after;
  }
  std::optional<std::string> image_path(const platform::ProcessHandle& h) override {
    handles_used.push_back(h.os);
    return image;
  }
  std::optional<std::string> argument_block(const platform::ProcessHandle& h, size_t max_bytes) override {
    handles_used.push_back(h.os);
    if (block && block->size() > max_bytes + 1) return block->substr(0, max_bytes + 1);
    return block;
  }
  std::optional<int> parent_pid(const platform::ProcessHandle& h) override {
    handles_used.push_back(h.os);
    return parent;
  }
  std::optional<uint64_t> start_time(const platform::ProcessHandle& h) override {
    handles_used.push_back(h.os);
    return started;
  }
  bool terminate(const platform::ProcessHandle& h) override {
    handles_used.push_back(h.os);
    if (!can_terminate) return false;
    ++terminated;
    return true;
  }
};

// Installs a fake for the length of a test.
class FakeProcessApiScope {
 public:
  explicit FakeProcessApiScope(std::shared_ptr<FakeProcessApi> fake)
      : hook_(qiv_pc_chrome_identity::native_process_api_slot(), [fake] { return fake; }) {}

 private:
  ScopedHook<qiv_pc_chrome_identity::ProcessApiPtr()> hook_;
};

}  // namespace qiv::test
