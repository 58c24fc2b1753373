/*
 * Implements the simulated world of the hand-off self-test: fake process and window APIs plus CDP
 * answers, markers and a bare window factory. Every fake reads `state` through state_value at call
 * time, so a scenario can change the world between calls. Effects are not performed but recorded
 * in the world's vectors and maps: opened, closed and terminated handles, show commands,
 * reparenting and marker pids. make() binds both fakes to the world by reference. forbidden()
 * marks and aborts any call the test does not expect, such as another port or another CDP path.
 */
#include "qiv_pc_control/selftest/handoff_world.hpp"

#include <filesystem>
#include <stdexcept>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"

namespace qiv_pc_control::selftest {
namespace platform = qiv::platform;
namespace ci = qiv_pc_chrome_identity;
using qiv::Json;

void require(bool condition, const std::string& reason) {
  if (!condition) throw std::runtime_error("CHROME_HANDOFF_SMOKE_" + reason);
}

namespace {

// Fixed geometry reported for every known window.
constexpr int SMOKE_WINDOW_WIDTH = 412;
constexpr int SMOKE_WINDOW_HEIGHT = 800;

// A missing key or a JSON null falls back, so {"pid": null} still gives 3780.
template <class T>
T state_value(const Json& state, const char* key, T fallback) {
  const Json* value = ci::field(state, key);
  return value && !value->is_null() ? value->get<T>() : fallback;
}

// The launcher as the window holds it; no process exists behind it.
class SimulatedLauncher final : public BrowserProcess {
 public:
  explicit SimulatedLauncher(std::optional<int> returncode) : returncode_(returncode) {}
  long long pid() const override { return SMOKE_LAUNCHER_PID; }
  std::optional<int> poll() override { return returncode_; }
  void terminate() override { returncode_ = 0; }
  bool wait_for_exit(int) override { return returncode_.has_value(); }

 private:
  std::optional<int> returncode_;
};

}  // namespace

// The process table and the pidfd handles: one listening socket at most, and every
// handle stands for the one simulated browser process.
class SimulatedProcessApi final : public platform::ProcessApi {
 public:
  explicit SimulatedProcessApi(HandoffWorld& world) : world_(world) {}

  std::optional<std::vector<platform::TcpListener>> tcp_listeners(int port) override {
    // Any port other than the DevTools port is an unexpected effect and throws.
    if (port != ci::PC_CDP_PORT) world_.forbidden();
    std::vector<platform::TcpListener> rows;
    // With "listener" false the table is empty but present, so the listing itself succeeds.
    if (!state_value(world_.state, "listener", true)) return rows;
    platform::TcpListener row;
    row.address = state_value<std::string>(world_.state, "listener_address", "127.0.0.1");
    row.port = ci::PC_CDP_PORT;
    // With "listener_owned" false the row carries no owner pid.
    if (state_value(world_.state, "listener_owned", true)) row.owner_pids.push_back(static_cast<int>(world_.browser_pid()));
    rows.push_back(row);
    return rows;
  }

  platform::ProcessHandle open(int pid, bool for_termination) override {
    // The serial is the count of handles made before this one (0, 1, 2, …) and is returned as the
    // handle's os value, which handle_of maps back.
    const SmokeHandle made{pid, for_termination, static_cast<long long>(world_.handles.size())};
    world_.handles.push_back(made);
    return {pid, made.serial};
  }

  void close(platform::ProcessHandle& handle) override {
    // After recording, os is set to -1, so the handle no longer matches any serial.
    if (!handle.valid()) return;
    world_.closed_handles.push_back(world_.handle_of(handle));
    handle.os = -1;
  }

  // Any valid handle counts as alive, whatever its pid.
  bool alive(const platform::ProcessHandle& handle) override { return handle.valid(); }

  std::optional<std::string> image_path(const platform::ProcessHandle&) override { return world_.executable(); }

  // Arguments are joined, each ending in NUL, and cut to max_bytes + 1 bytes; with max_bytes 10, a
  // 40-byte block comes back as 11 bytes.
  std::optional<std::string> argument_block(const platform::ProcessHandle&, size_t max_bytes) override {
    std::string block;
    for (const std::string& arg : world_.browser_argv()) block += arg + '\0';
    if (block.size() > max_bytes + 1) block.resize(max_bytes + 1);
    return block;
  }

  std::optional<int> parent_pid(const platform::ProcessHandle&) override {
    // The parent is the launcher for every handle, even in same_pid, where the browser is 6800
    // itself.
    return static_cast<int>(SMOKE_LAUNCHER_PID);
  }

  // Read at each call, so check_pid_reuse's new creation_time shows on the next check.
  std::optional<uint64_t> start_time(const platform::ProcessHandle&) override { return world_.creation_time(); }

  bool terminate(const platform::ProcessHandle& handle) override {
    // Only recorded, with the handle's for_termination flag; no process ends.
    world_.terminated.push_back(world_.handle_of(handle));
    return true;
  }

 private:
  HandoffWorld& world_;
};

// The window system: the browser's app window 888 (owned by the configured pid), a
// window of another program 777 (pid 4242) and the browser host 999.
class SimulatedWindowApi final : public platform::WindowApi {
 public:
  explicit SimulatedWindowApi(HandoffWorld& world) : world_(world) {}

  std::vector<platform::WindowHandle> top_level_windows() override {
    // The host 999 is not a top-level window; 888 and 777 are.
    return {static_cast<platform::WindowHandle>(SMOKE_WINDOW), static_cast<platform::WindowHandle>(SMOKE_FOREIGN_WINDOW)};
  }
  std::string class_name(platform::WindowHandle window) override {
    const auto w = static_cast<long long>(window);
    // Both 888 and 777 report the browser class, so only the owner pid tells them apart.
    if (w == SMOKE_WINDOW || w == SMOKE_FOREIGN_WINDOW) return std::string(platform::BROWSER_WINDOW_CLASS);
    return w == SMOKE_HOST_WINDOW ? "QIV" : "";
  }
  uint32_t owner_pid(platform::WindowHandle window) override {
    const auto w = static_cast<long long>(window);
    // Window 888 follows the configured browser pid, 777 belongs to 4242, and any other window to
    // 0.
    if (w == SMOKE_WINDOW) return static_cast<uint32_t>(world_.browser_pid());
    return w == SMOKE_FOREIGN_WINDOW ? static_cast<uint32_t>(SMOKE_FOREIGN_PID) : 0;
  }
  platform::WindowHandle parent(platform::WindowHandle window) override {
    const auto found = world_.parent.find(static_cast<long long>(window));
    // A window never reparented reports parent 0.
    return found == world_.parent.end() ? 0 : static_cast<platform::WindowHandle>(found->second);
  }
  bool visible(platform::WindowHandle window) override { return world_.window_exists(static_cast<long long>(window)); }
  int width(platform::WindowHandle window) override {
    return world_.window_exists(static_cast<long long>(window)) ? SMOKE_WINDOW_WIDTH : 0;
  }
  std::optional<platform::WindowRect> geometry(platform::WindowHandle window) override {
    if (!world_.window_exists(static_cast<long long>(window))) return std::nullopt;
    return platform::WindowRect{0, 0, SMOKE_WINDOW_WIDTH, SMOKE_WINDOW_HEIGHT};
  }
  bool unmap(platform::WindowHandle window) override {
    // Every hide is recorded, even of an unknown window; the result only says whether the window
    // exists.
    world_.shown.emplace_back(static_cast<long long>(window), SMOKE_HIDE);
    return world_.window_exists(static_cast<long long>(window));
  }
  bool map(platform::WindowHandle window) override {
    world_.shown.emplace_back(static_cast<long long>(window), SMOKE_SHOW);
    return world_.window_exists(static_cast<long long>(window));
  }
  bool reparent(platform::WindowHandle window, platform::WindowHandle new_parent, int, int) override {
    // The new parent is recorded even for an unknown window.
    world_.parent[static_cast<long long>(window)] = static_cast<long long>(new_parent);
    return world_.window_exists(static_cast<long long>(window));
  }
  bool move_resize(platform::WindowHandle window, int, int, int, int) override {
    return world_.window_exists(static_cast<long long>(window));
  }

 private:
  HandoffWorld& world_;
};

std::shared_ptr<HandoffWorld> HandoffWorld::make() {
  // Built with new because the constructor is private.
  std::shared_ptr<HandoffWorld> world(new HandoffWorld());
  // The fakes hold *world by reference and the world holds them, so they live exactly as long as
  // the world.
  world->process_api_ = std::make_shared<SimulatedProcessApi>(*world);
  world->window_api_ = std::make_shared<SimulatedWindowApi>(*world);
  return world;
}

void HandoffWorld::forbidden() {
  // Recorded before the throw, so a caught error still shows in unsafe_calls for the final check.
  unsafe_calls.push_back("UNEXPECTED_EFFECT");
  throw std::runtime_error("CHROME_HANDOFF_SMOKE_UNEXPECTED_EFFECT");
}

long long HandoffWorld::browser_pid() const { return state_value<long long>(state, "pid", SMOKE_BROWSER_PID); }

std::string HandoffWorld::executable() const {
  return state_value<std::string>(state, "executable", std::string(platform::BROWSER_EXECUTABLE));
}

uint64_t HandoffWorld::creation_time() const {
  return state_value<uint64_t>(state, "creation_time", SMOKE_CREATION_TIME);
}

std::vector<std::string> HandoffWorld::browser_argv() const {
  const std::string profile = state_value<std::string>(state, "profile", ci::PROFILE_DIR().string());
  // The argv the identity checks read: port 9333, loopback address, the configured profile and the
  // app URL.
  return {executable(), "--remote-debugging-port=9333", "--remote-debugging-address=127.0.0.1",
          "--user-data-dir=" + profile, "--app=" + qiv_url()};
}

// The origin restarts at each scenario, so clock_seconds measures only its wait.
void HandoffWorld::reset_clock() { clock_origin_ = clock->monotonic(); }

double HandoffWorld::clock_seconds() const {
  return std::chrono::duration<double>(clock->monotonic() - clock_origin_).count();
}

std::shared_ptr<platform::ProcessApi> HandoffWorld::process_api() { return process_api_; }

std::shared_ptr<platform::WindowApi> HandoffWorld::window_api() { return window_api_; }

Json HandoffWorld::cdp_json(const std::string& path) {
  if (path == "/json/version") {
    Json version = Json::object();
    // cdp_product_rejected sets "browser" to another product to make this check refuse.
    version["Browser"] = state_value<std::string>(state, "browser", "Chrome/153.0");
    version["Protocol-Version"] = "1.3";
    return version;
  }
  if (path == "/json/list") {
    Json page = Json::object();
    page["id"] = "smoke-page";
    page["type"] = "page";
    page["url"] = qiv_url();
    page["webSocketDebuggerUrl"] = "ws://127.0.0.1:9333/devtools/page/smoke-page";
    return Json::array({page});
  }
  // Any other path is an unexpected effect.
  forbidden();
}

// Always names window 888 with app mode verified.
Json HandoffWorld::read_marker() const {
  Json marker = Json::object();
  marker["window_hwnd"] = SMOKE_WINDOW;
  marker["app_mode_verified"] = true;
  return marker;
}

Json HandoffWorld::write_marker(const Json& identity) {
  // Records the identity's pid, or 0 when it has none, for the embed checks.
  markers.push_back(ci::whole_number_field_or_zero(identity, "pid"));
  return Json::object();
}

std::unique_ptr<App> HandoffWorld::app_instance(std::optional<int> exit_status) {
  BareWindowStandIns stand_ins;
  // Each log call becomes (section, fields as a map) in `logs` and answers an empty string.
  stand_ins.control_log = [this](std::string_view section, const LogFields& fields) {
    Json named = Json::object();
    for (const LogField& f : fields) named[f.name] = f.value;
    logs.emplace_back(std::string(section), std::move(named));
    return std::string();
  };
  // Timers the window arms never run and get no id.
  stand_ins.schedule_after = [](long long, const std::string&) -> TimerId { return std::nullopt; };
  stand_ins.host_hwnd = SMOKE_HOST_WINDOW;
  stand_ins.process_app_window_recovery_request = [] { return false; };
  std::unique_ptr<App> app = App::bare(std::move(stand_ins));
  // The launcher's poll reports exit_status.
  app->chrome_proc = std::make_shared<SimulatedLauncher>(exit_status);
  app->chrome_pid = SMOKE_LAUNCHER_PID;
  app->chrome_hwnd.reset();
  app->chrome_reveal_pending = false;
  app->last_chrome_embed_failure.clear();
  app->closing = false;
  app->_chrome_launch_executable = std::string(platform::BROWSER_EXECUTABLE);
  // No adoption left over: each window starts with no adopted pid or start time.
  app->_chrome_adopted_pid.reset();
  app->_chrome_adopted_creation_time.reset();
  return app;
}

SmokeHandle HandoffWorld::handle_of(const platform::ProcessHandle& handle) const {
  // Finds a handle by serial; an unknown serial gives a record with for_termination false and the
  // handle's own pid.
  for (const SmokeHandle& h : handles)
    if (h.serial == handle.os) return h;
  return {handle.pid, false, handle.os};
}

bool HandoffWorld::window_exists(long long hwnd) const {
  // Only the app window, the foreign window and the host exist.
  return hwnd == SMOKE_WINDOW || hwnd == SMOKE_FOREIGN_WINDOW || hwnd == SMOKE_HOST_WINDOW;
}

}  // namespace qiv_pc_control::selftest
