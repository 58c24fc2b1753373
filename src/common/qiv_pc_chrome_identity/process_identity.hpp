#pragma once
// Which process owns the dedicated DevTools port, and what that process is, from the
// operating system alone (nothing here talks to the browser). Every result describes
// the system at the moment of the call; nothing is cached.
//
// A ProcessIdentity is a JSON map with the keys, in this order:
//   pid, parent_pid (0 when not learned), name (file name of the image), executable,
//   command_line (the arguments joined by blanks, for people to read), argv (the
//   argument list; the checks read this), identity_source, creation_time (the start
//   time that tells this process apart from any later holder of its id).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_identity.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_chrome_identity {

using qiv::Json;
using ProcessApiPtr = std::shared_ptr<qiv::platform::ProcessApi>;

// Largest argument block read from a process.
inline constexpr size_t kMaxCommandLineBytes = 131072;

// Provider of the process facilities, looked up at each use (self-tests and unit tests
// install fakes here).
qiv::HookSlot<ProcessApiPtr()>& native_process_api_slot();
ProcessApiPtr _native_process_api();

// The id of the one process listening on 127.0.0.1:`port` (IPv4, or IPv6 in its
// IPv4-mapped form), or nullopt when nothing listens on the port. Throws
// ChromeIdentityError when the table cannot be read or a listener's owner cannot be
// found (LISTENER_TABLE_UNREADABLE), when any listener of the port is bound to
// another address (loopback message), or when several processes listen (their ids
// ascending).
inline constexpr const char* LISTENER_TABLE_UNREADABLE = "无法读取 /proc 中的 TCP 监听列表。";
std::optional<int> listener_pid(int port);

// The identity of a live process, read between two liveness checks through one
// handle. `handle`: a handle the caller opened (used for every read, left open);
// otherwise one is opened here and closed on every exit. `api`: facilities already
// looked up; otherwise _native_process_api(). Throws ChromeIdentityError.
Json _native_process_info(int pid, const qiv::platform::ProcessHandle* handle = nullptr, ProcessApiPtr api = nullptr);

// The identity of a process (the native reader; there is no second source here).
Json process_info(int pid);

// process_info of the port's listener, or nullopt when nothing listens.
std::optional<Json> listener_process(int port);

// The value of `option` ("--name") in an argument list, read as the browser reads
// its own arguments: only "--name=value" or "-name=value" count, names match exactly
// (case included), arguments after a bare "--" are not options, and the last
// occurrence wins. "" when the option is absent. argv[0] is the program.
std::string _command_arg(const std::vector<std::string>& argv, std::string_view option);

// The form in which two paths are compared: absolute, the existing part resolved on
// disk (links followed), "." and ".." collapsed, no trailing separator; letter case
// folded and separators made "\" only where the platform's file names fold case. An
// empty value is the current folder.
std::string _normalized_path(std::string_view value);

// The argument list of a ProcessIdentity (its "argv"; entries that are not text read
// as "").
std::vector<std::string> identity_argv(const Json& process);

}  // namespace qiv_pc_chrome_identity
