/*
 * Decides whether a described process is the dedicated browser and uses that decision twice.
 * capture_browser_ownership verifies a pid and returns its creation time as proof.
 * terminate_verified_browser ends a process only if, read again through the handle that will end
 * it, it still passes verification and has the same proof. Both public calls go through HookSlots
 * whose initial values are the _direct functions. verify_v3_process checks the image, the optional
 * executable path, the port argument and the profile argument in that order, and throws on the
 * first mismatch.
 */
#include "qiv_pc_chrome_identity/browser_verification.hpp"

#include <filesystem>

#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "util/text.hpp"

namespace qiv_pc_chrome_identity {
namespace platform = qiv::platform;

namespace {

bool same_file_name(const std::string& a, std::string_view b) {
  // Names compare case-insensitively only where the platform's file names fold case; elsewhere
  // they must match byte for byte.
  if constexpr (platform::FILE_NAMES_FOLD_CASE) return qiv::text::lower(a) == qiv::text::lower(b);
  return a == b;
}

// An unsigned value is taken as it is, and a signed one only when it is positive. An absent,
// negative or non-integer value gives 0, which both callers treat as missing proof.
uint64_t creation_time_of(const Json& process) {
  const Json* v = field(process, "creation_time");
  if (v && v->is_number_unsigned()) return v->get<uint64_t>();
  if (v && v->is_number_integer() && v->get<long long>() > 0) return static_cast<uint64_t>(v->get<long long>());
  return 0;
}

}  // namespace

bool verify_v3_process(const Json& process, const std::optional<std::string>& expected_executable) {
  if (!process.is_object()) throw ChromeIdentityError("CDP 9333 监听进程资料不存在。");
  // Used only in messages; a missing pid shows as 0.
  const std::string pid = std::to_string(whole_number_field_or_zero(process, "pid"));
  const std::string name = text_field(process, "name");
  const std::string executable = text_field(process, "executable");

  const std::string image_file = std::filesystem::path(executable).filename().string();
  // Both the reported name and the file name of the executable path must equal the browser image,
  // so a process that matches on only one of them is refused.
  if (!same_file_name(name, platform::BROWSER_IMAGE_NAME) || !same_file_name(image_file, platform::BROWSER_IMAGE_NAME))
    throw ChromeIdentityError("CDP 9333 被非 Google Chrome 进程占用：PID " + pid + "，" +
                              (name.empty() ? std::string("未知进程") : name) + "。");

  if (expected_executable && _normalized_path(executable) != _normalized_path(*expected_executable))
    throw ChromeIdentityError("PID " + pid + " 的 Chrome 路径与本轮启动路径不一致。");

  const auto argv = identity_argv(process);
  // The port argument is compared as text against std::to_string(PC_CDP_PORT), not as a number.
  if (_command_arg(argv, "--remote-debugging-port") != std::to_string(PC_CDP_PORT))
    throw ChromeIdentityError("PID " + pid + " 的 Chrome 命令行不属于 V3：缺少专用端口 9333。");

  const std::string profile = _command_arg(argv, "--user-data-dir");
  // An empty or missing --user-data-dir is refused before normalising, so it can never match the
  // profile folder by accident.
  if (profile.empty() || _normalized_path(profile) != _normalized_path(PROFILE_DIR().string()))
    throw ChromeIdentityError("PID " + pid + " 的 Chrome 使用了其他用户资料目录，拒绝连接。");
  return true;
}

uint64_t capture_browser_ownership_direct(int pid, const std::optional<std::string>& expected_executable) {
  const Json process = _native_process_info(pid);
  verify_v3_process(process, expected_executable);
  const uint64_t proof = creation_time_of(process);
  // A zero start time is refused here because terminate_verified_browser would later reject 0 as
  // proof anyway.
  if (proof == 0) throw ChromeIdentityError("Chrome本轮进程创建时间证明缺失。");
  return proof;
}

void terminate_verified_browser_direct(int pid, const std::optional<std::string>& expected_executable,
                                       std::optional<uint64_t> creation_time) {
  ProcessApiPtr api = _native_process_api();
  platform::ProcessHandle handle = api->open(pid, true);
  if (!handle.valid()) throw ChromeIdentityError("无法打开已接管Chrome的清理句柄。");
  // Closer releases the handle on every exit path, including the throws below and a failed
  // terminate.
  struct Closer {
    platform::ProcessApi& api;
    platform::ProcessHandle& handle;
    ~Closer() { api.close(handle); }
  } closer{*api, handle};

  // The process is described through the handle already opened, so the checks below and terminate
  // act on the same opened process.
  const Json process = _native_process_info(pid, &handle, api);
  verify_v3_process(process, expected_executable);
  // An absent or zero proof refuses termination outright. Otherwise the current creation time must
  // equal the captured one, which catches a pid that a later process has reused.
  if (!creation_time || *creation_time == 0 || creation_time_of(process) != *creation_time)
    throw ChromeIdentityError("Chrome PID已复用或本轮创建时间证明缺失，拒绝清理。");
  // If terminate reports failure, the error is thrown and the process may still be running.
  if (!api->terminate(handle)) throw ChromeIdentityError("已验证Chrome进程未能安全结束。");
}

qiv::HookSlot<CaptureOwnershipFn>& capture_browser_ownership_slot() {
  static qiv::HookSlot<CaptureOwnershipFn> slot(capture_browser_ownership_direct);
  return slot;
}

qiv::HookSlot<TerminateVerifiedFn>& terminate_verified_browser_slot() {
  static qiv::HookSlot<TerminateVerifiedFn> slot(terminate_verified_browser_direct);
  return slot;
}

uint64_t capture_browser_ownership(int pid, const std::optional<std::string>& expected_executable) {
  return capture_browser_ownership_slot().get()(pid, expected_executable);
}

void terminate_verified_browser(int pid, const std::optional<std::string>& expected_executable,
                                std::optional<uint64_t> creation_time) {
  terminate_verified_browser_slot().get()(pid, expected_executable, creation_time);
}

}  // namespace qiv_pc_chrome_identity
