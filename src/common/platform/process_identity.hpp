#pragma once
// What the operating system says about processes and listening sockets: the owner of
// a listening TCP port, and a process's image, argument list, parent and start time,
// all read through one handle that stays valid for the life of that one process, and
// a kill sent through that same handle.
//
// Windows: the TCP table with owning process ids, OpenProcess handles,
// GetExitCodeProcess (STILL_ACTIVE), QueryFullProcessImageNameW, the command line
// through NtQueryInformationProcess (class 60, a UTF-16 text that is split as the
// browser splits it), the parent through class 0, GetProcessTimes (a FILETIME) and
// TerminateProcess(handle, 0); image names fold case ("chrome.exe").
// Linux: /proc/net/tcp and tcp6 with the socket inodes found under /proc/*/fd, a
// pidfd as the handle, /proc/<pid>/exe, /proc/<pid>/cmdline (NUL-separated),
// /proc/<pid>/stat (parent, start time in clock ticks since boot) read while the
// pidfd shows the process alive, and pidfd_send_signal(SIGKILL).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv::platform {

#ifdef _WIN32
inline constexpr std::string_view BROWSER_IMAGE_NAME = "chrome.exe";
inline constexpr bool FILE_NAMES_FOLD_CASE = true;
inline constexpr std::string_view PROCESS_IDENTITY_SOURCE = "WIN32_NATIVE";
#else
// The browser image; the executable the control program starts. /usr/bin/chromium is
// a wrapper script that execs this file, so the browser process runs this one.
inline constexpr std::string_view BROWSER_IMAGE_NAME = "chromium";
inline constexpr std::string_view BROWSER_EXECUTABLE = "/usr/lib/chromium/chromium";
inline constexpr bool FILE_NAMES_FOLD_CASE = false;
inline constexpr std::string_view PROCESS_IDENTITY_SOURCE = "LINUX_PROCFS";
#endif

// A TCP socket in the listening state.
struct TcpListener {
  std::string address;          // local address: "127.0.0.1", "0.0.0.0", "::", "::ffff:127.0.0.1" ...
  int port = 0;
  std::vector<int> owner_pids;  // the processes that own it; empty when none could be found
};

// An open process handle. `os` is the system's handle (a pidfd on Linux); -1: none.
struct ProcessHandle {
  int pid = 0;
  long long os = -1;
  bool valid() const { return os >= 0; }
};

class ProcessApi {
 public:
  virtual ~ProcessApi() = default;

  // Every IPv4 and IPv6 listening TCP socket on `port`, with its owners; nullopt when
  // the system's table cannot be read. A socket that several processes hold through
  // inheritance is listed once, with the process that handed it down.
  virtual std::optional<std::vector<TcpListener>> tcp_listeners(int port) = 0;

  // A handle to the process (with the right to end it when `for_termination`); an
  // invalid handle when the process cannot be opened.
  virtual ProcessHandle open(int pid, bool for_termination) = 0;
  virtual void close(ProcessHandle& handle) = 0;
  // True while the process has not exited.
  virtual bool alive(const ProcessHandle& handle) = 0;
  // Full path of the process's image file; nullopt when it cannot be read.
  virtual std::optional<std::string> image_path(const ProcessHandle& handle) = 0;
  // The arguments as the system keeps them, each followed by a NUL byte, cut after
  // `max_bytes` + 1 bytes so that an oversized block shows as such; nullopt when it
  // cannot be read.
  virtual std::optional<std::string> argument_block(const ProcessHandle& handle, size_t max_bytes) = 0;
  // Id of the creating process; nullopt when it cannot be learned.
  virtual std::optional<int> parent_pid(const ProcessHandle& handle) = 0;
  // The process's start time: a value that differs for every process that ever held
  // the id (FILETIME on Windows, clock ticks since boot on Linux); nullopt when it
  // cannot be read.
  virtual std::optional<uint64_t> start_time(const ProcessHandle& handle) = 0;
  // Ends the process at once (no wait for its exit); false when the system refuses.
  virtual bool terminate(const ProcessHandle& handle) = 0;
};

// The system's implementation.
std::shared_ptr<ProcessApi> make_process_api();

}  // namespace qiv::platform
