/*
 * Runs adb as a child process, with its path found once and cached under a mutex, and counts a run
 * as successful only when it started, finished and exited with zero. On top of that it builds the
 * DevTools recovery: _ensure_cdp_available checks the device, then tries heavier steps in turn
 * (re-forward the port, open Chrome on the home page, force-stop and relaunch), and after each
 * step asks _cdp_targets whether any page target is listed. The fixed waits between steps go
 * through phone_pause, which checks for a user interrupt before and after it sleeps.
 */
#include "qiv_rule_runner_v3_5_auto/phone/adb_bridge.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "platform/child_process.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "qiv_single_bet_test_v1_5/page_target.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/json_value.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

namespace fs = std::filesystem;

// Shared by ADB_EXE and set_ADB_EXE; set stays false until the first lookup or an explicit set, so
// the search runs once per process unless a path is set.
struct AdbPath {
  std::mutex mutex;
  bool set = false;
  std::string path;
};
AdbPath& adb_path() {
  static AdbPath value;
  return value;
}

// The error_code overload does not throw; any filesystem error counts as no file.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// `adb` counts as missing when nothing is at ADB_EXE and PATH has nothing by that name.
bool adb_missing(const std::string& exe) {
  return !file_exists(exe) && qiv::platform::find_on_path(exe).empty();
}

// The path from ADB_EXE() is always put first, so callers pass only adb's own arguments.
qiv::platform::ChildRun run(const std::vector<std::string>& args, double timeout) {
  std::vector<std::string> argv{ADB_EXE()};
  argv.insert(argv.end(), args.begin(), args.end());
  return qiv::platform::run_child(argv, timeout);
}

bool succeeded(const qiv::platform::ChildRun& r) { return r.started && !r.timed_out && r.exit_code == 0; }

std::string failure_text(const qiv::platform::ChildRun& r) {
  if (!r.started) return r.failure;
  if (r.timed_out) return "TimeoutExpired: adb 超时未结束";
  return "CalledProcessError: adb 退出码 " + std::to_string(r.exit_code);
}

// Any std::exception from listing reads as no pages, so the recovery ladder moves on to its next
// step instead of stopping.
bool pages_listed() {
  try {
    return !_cdp_targets().empty();
  } catch (const std::exception&) {
    return false;
  }
}

// A step of the recovery ladder: pages listed now prints the step's line.
bool pages_listed_after(const char* success_line) {
  if (!pages_listed()) return false;
  std::cout << success_line << std::endl;
  return true;
}

}  // namespace

void phone_pause(double seconds) {
  qiv::check_interrupt();
  // Fractions of a millisecond are truncated; for example, 0.3 s sleeps 300 ms.
  qiv::default_clock().sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
  qiv::check_interrupt();
}

std::string QIV_HOME_URL() { return qiv::settings::site_base_url() + "/"; }

std::string _find_adb_exe() {
  const fs::path in_base = BASE() / "platform-tools" / "adb.exe";
  if (file_exists(in_base)) return in_base.string();
  // The folder of older Windows installations (a relative name on this platform).
  const fs::path older = "C:\\platform-tools\\adb.exe";
  if (file_exists(older)) return older.string();
  for (const char* name : {"adb.exe", "adb"}) {
    const std::string found = qiv::platform::find_on_path(name);
    if (!found.empty()) return found;
  }
  // When nothing is found, the program-folder path is still returned rather than an empty one, so
  // checks and messages refer to where adb is expected.
  return in_base.string();
}

std::string ADB_EXE() {
  AdbPath& v = adb_path();
  std::lock_guard<std::mutex> lock(v.mutex);
  if (!v.set) {
    v.path = _find_adb_exe();
    v.set = true;
  }
  return v.path;
}

void set_ADB_EXE(std::string path) {
  AdbPath& v = adb_path();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.path = std::move(path);
  v.set = true;
}

std::string phone_shell_word(const std::string& text) {
  // Wraps the text in single quotes and turns each ' into '\'' (close the quote, escaped quote,
  // reopen), so a'b becomes 'a'\''b' and characters such as & or ? in the URL stay inside one
  // argument.
  return "'" + qiv::text::replace_all(text, "'", "'\\''") + "'";
}

bool _run_adb(const std::vector<std::string>& args, double timeout) {
  // Prints the missing-adb line on every call; _adb_capture stays silent in the same case, and
  // _adb_text does not check at all, leaving a failed start to failure_text.
  if (adb_missing(ADB_EXE())) {
    std::cout << ADB_MISSING_LINE << std::endl;
    return false;
  }
  return succeeded(run(args, timeout));
}

std::pair<bool, std::string> _adb_capture(const std::vector<std::string>& args, double timeout) {
  if (adb_missing(ADB_EXE())) return {false, ""};
  const qiv::platform::ChildRun r = run(args, timeout);
  if (!succeeded(r)) return {false, ""};
  return {true, qiv::text::repaired_utf8(r.out)};
}

std::tuple<bool, std::string, std::string> _adb_text(const std::vector<std::string>& args, double timeout) {
  const qiv::platform::ChildRun r = run(args, timeout);
  if (!succeeded(r)) return {false, "", failure_text(r)};
  return {true, qiv::text::strip(qiv::text::repaired_utf8(r.out)), qiv::text::strip(qiv::text::repaired_utf8(r.err))};
}

bool _adb_device_ready() {
  // The trimmed output must be exactly device; offline, unauthorized or an empty reply all count
  // as not ready.
  const auto [ok, out, err] = _adb_text({"get-state"}, 8);
  return ok && out == "device";
}

bool _rebuild_cdp_forward() {
  // The removal's result is ignored, since there may be no forward to remove; only the new
  // forward's success is returned.
  _run_adb({"forward", "--remove", ADB_LOCAL_PORT}, 8);
  phone_pause(0.3);
  return _run_adb({"forward", ADB_LOCAL_PORT, ADB_REMOTE_SOCKET}, 8);
}

bool _launch_qiv_chrome() {
  return _run_adb({"shell", "am", "start", "-a", ANDROID_VIEW_ACTION, "-d", phone_shell_word(QIV_HOME_URL()),
                   PHONE_CHROME_PACKAGE});
}

void _restart_chrome_for_cdp() {
  std::cout << "[自动登录] Chrome 调试接口仍不可用，正在重启手机 Chrome……" << std::endl;
  // Each step's result is ignored; the caller judges success afterwards by listing pages.
  _run_adb({"shell", "am", "force-stop", PHONE_CHROME_PACKAGE}, 8);
  phone_pause(1.0);
  _launch_qiv_chrome();
  phone_pause(4.0);
  _rebuild_cdp_forward();
  phone_pause(1.0);
}

qiv::Json _cdp_targets() {
  const auto [port, path] = qiv_single_bet_test_v1_5::devtools_list_address(CDP_JSON_URL());
  const qiv::Json listed = qiv_pc_chrome_identity::fetch_loopback_json(port, path, 5);
  qiv::Json pages = qiv::Json::array();
  // A reply that is not an array gives an empty list, which callers treat as no pages; only
  // entries of type page are kept.
  if (!listed.is_array()) return pages;
  for (const qiv::Json& t : listed)
    if (t.is_object() && qiv::json::member_text(t, "type") == "page") pages.push_back(t);
  return pages;
}

bool _ensure_cdp_available() {
  // When the device is not ready, nothing is forwarded or launched.
  if (!_adb_device_ready()) {
    std::cout << "[自动登录] ADB 当前看不到手机；请检查 USB 线和手机“允许 USB 调试”。" << std::endl;
    return false;
  }
  if (pages_listed()) return true;
  std::cout << "[自动登录] Chrome 调试连接失效，正在重建 ADB 9222 转发……" << std::endl;
  _rebuild_cdp_forward();
  phone_pause(1.0);
  if (pages_listed_after("[自动登录] ✅ ADB 9222 调试转发已恢复。")) return true;
  // Second step: re-forwarding alone did not list pages, so Chrome is opened on the home page
  // first and the forward is rebuilt after 3 s.
  _launch_qiv_chrome();
  phone_pause(3.0);
  _rebuild_cdp_forward();
  phone_pause(1.0);
  if (pages_listed_after("[自动登录] ✅ 手机 Chrome 已重新打开，调试连接已恢复。")) return true;
  _restart_chrome_for_cdp();
  if (pages_listed_after("[自动登录] ✅ 重启 Chrome 后调试连接已恢复。")) return true;
  return false;
}

}  // namespace qiv_rule_runner_v3_5_auto
