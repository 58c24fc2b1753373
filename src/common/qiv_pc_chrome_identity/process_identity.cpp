/*
 * Finds which process owns the DevTools port and what that process is, through a ProcessApi taken
 * from a replaceable slot. listener_pid reads the table of listening sockets. _native_process_info
 * opens the process once and reads its image, arguments, parent and start time between two
 * liveness checks. listener_process runs the two in that order. _command_arg and _normalized_path
 * bring arguments and paths into the form the identity checks compare.
 */
#include "qiv_pc_chrome_identity/process_identity.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "util/text.hpp"

namespace qiv_pc_chrome_identity {
namespace fs = std::filesystem;
namespace platform = qiv::platform;

// The slot is a function-local static created on first use. Its factory runs again on every
// _native_process_api call, so a replaced provider is used from the next lookup on.
qiv::HookSlot<ProcessApiPtr()>& native_process_api_slot() {
  static qiv::HookSlot<ProcessApiPtr()> slot([] { return platform::make_process_api(); });
  return slot;
}

ProcessApiPtr _native_process_api() { return native_process_api_slot().get()(); }

namespace {

bool is_dedicated_loopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::ffff:127.0.0.1";
}

// std::set keeps ids ascending and distinct, so {12, 7} prints as "[7, 12]"; the size test puts a
// separator before every id but the first.
std::string bracketed(const std::set<int>& ids) {
  std::string out = "[";
  for (int id : ids) out += (out.size() > 1 ? ", " : "") + std::to_string(id);
  return out + "]";
}

// The argument block split into arguments; nullopt when it is not a list of
// NUL-terminated UTF-8 texts.
std::optional<std::vector<std::string>> split_arguments(const std::string& block) {
  // The final NUL is required so that every argument ends with one. Empty arguments keep their
  // place: "a\0\0" splits into "a" and "".
  if (block.empty() || block.back() != '\0' || !qiv::text::is_valid_utf8(block)) return std::nullopt;
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nul; (nul = block.find('\0', start)) != std::string::npos; start = nul + 1)
    out.push_back(block.substr(start, nul - start));
  return out;
}

// Closes a handle that belongs to the call on every exit.
struct OwnedHandle {
  platform::ProcessApi& api;
  platform::ProcessHandle handle;
  bool owned;
  ~OwnedHandle() {
    if (owned) api.close(handle);
  }
};

}  // namespace

std::optional<int> listener_pid(int port) {
  auto listeners = _native_process_api()->tcp_listeners(port);
  if (!listeners) throw ChromeIdentityError(LISTENER_TABLE_UNREADABLE);
  std::set<int> pids;
  bool owner_missing = false;
  for (const auto& l : *listeners) {
    if (l.port != port) continue;
    // A single listener on another address rejects the whole port, even when a loopback listener
    // sits beside it.
    if (!is_dedicated_loopback(l.address))
      throw ChromeIdentityError("CDP " + std::to_string(port) + " 未绑定专用 IPv4 loopback 地址，拒绝连接。");
    if (l.owner_pids.empty()) owner_missing = true;
    pids.insert(l.owner_pids.begin(), l.owner_pids.end());
  }
  // A listener nobody can be named for is not "nothing listens".
  if (owner_missing) throw ChromeIdentityError(LISTENER_TABLE_UNREADABLE);
  if (pids.empty()) return std::nullopt;
  if (pids.size() > 1)
    throw ChromeIdentityError("CDP " + std::to_string(port) + " 出现多个监听进程：" + bracketed(pids) + "。");
  return *pids.begin();
}

Json _native_process_info(int pid, const platform::ProcessHandle* given, ProcessApiPtr api) {
  if (!api) api = _native_process_api();
  // Members are initialized in the order api, handle, owned. h refers into *api, which the local
  // shared pointer keeps alive until h is destroyed.
  OwnedHandle h{*api, given ? *given : api->open(pid, false), given == nullptr};
  if (!h.handle.valid()) throw ChromeIdentityError("无法打开 PID " + std::to_string(pid) + " 进行原生身份验证。");
  if (!api->alive(h.handle)) throw ChromeIdentityError("原生身份验证时进程已退出。");

  auto image = api->image_path(h.handle);
  if (!image || image->empty() || !qiv::text::is_valid_utf8(*image))
    throw ChromeIdentityError("无法读取原生进程可执行文件路径。");

  auto block = api->argument_block(h.handle, kMaxCommandLineBytes);
  if (!block) throw ChromeIdentityError("无法读取原生进程命令行。");
  if (block->empty() || block->size() > kMaxCommandLineBytes) throw ChromeIdentityError("原生进程命令行长度无效。");
  auto argv = split_arguments(*block);
  if (!argv) throw ChromeIdentityError("原生进程命令行数据无效。");

  auto parent = api->parent_pid(h.handle);
  // The start time is read before the closing liveness check: a process id is only
  // bound to this process while it is alive.
  auto started = api->start_time(h.handle);
  if (!api->alive(h.handle)) throw ChromeIdentityError("原生身份验证完成前进程已退出。");
  if (!started) throw ChromeIdentityError("无法读取原生进程创建时间。");

  Json argv_json = Json::array();
  for (const auto& a : *argv) argv_json.push_back(a);
  Json record = Json::object();
  record["pid"] = pid;
  // A parent that cannot be read is stored as 0 and does not fail the call.
  record["parent_pid"] = parent.value_or(0);
  record["name"] = fs::path(*image).filename().string();
  record["executable"] = *image;
  record["command_line"] = qiv::text::join(*argv, " ");
  record["argv"] = std::move(argv_json);
  record["identity_source"] = std::string(platform::PROCESS_IDENTITY_SOURCE);
  record["creation_time"] = static_cast<uint64_t>(*started);
  return record;
}

Json process_info(int pid) { return _native_process_info(pid); }

std::optional<Json> listener_process(int port) {
  auto pid = listener_pid(port);
  if (!pid) return std::nullopt;
  return process_info(*pid);
}

std::string _command_arg(const std::vector<std::string>& argv, std::string_view option) {
  std::string_view wanted = option;
  while (!wanted.empty() && wanted.front() == '-') wanted.remove_prefix(1);
  std::string value;
  // Index 1 skips the program name. The loop does not stop at a match, so the last occurrence
  // wins.
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") break;  // everything after it is a plain argument
    if (arg.substr(0, 2) == "--") arg.remove_prefix(2);
    else if (arg.substr(0, 1) == "-") arg.remove_prefix(1);
    else continue;
    size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    if (name != wanted) continue;
    // A bare "--name" without "=" sets the value to "", so the list prog, --x=a, --x returns "".
    value = eq == std::string_view::npos ? std::string() : std::string(arg.substr(eq + 1));
  }
  return value;
}

std::string _normalized_path(std::string_view value) {
  fs::path p;
  try {
    p = value.empty() ? fs::current_path() : fs::absolute(fs::path(std::string(value)));
    p = fs::weakly_canonical(p);
  } catch (const fs::filesystem_error&) {
    // On a filesystem error the raw value is kept, and it is not made absolute.
    p = fs::path(std::string(value));
  }
  p = p.lexically_normal();
  std::string out = p.make_preferred().string();
  while (out.size() > 1 && (out.back() == '/' || out.back() == fs::path::preferred_separator)) out.pop_back();
  if (out.empty()) out = ".";
  if constexpr (platform::FILE_NAMES_FOLD_CASE) out = qiv::text::lower(out);
  return out;
}

std::vector<std::string> identity_argv(const Json& process) {
  std::vector<std::string> out;
  const Json* argv = field(process, "argv");
  if (!argv || !argv->is_array()) return out;
  // Entries that are not text become "" rather than being skipped, so every argument keeps its
  // position and argv[0] stays the program.
  for (const auto& a : *argv) out.push_back(a.is_string() ? a.get<std::string>() : std::string());
  return out;
}

}  // namespace qiv_pc_chrome_identity
