// Process and listening-socket facts from /proc, with a pidfd as the process handle.
#include "platform/process_identity.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace qiv::platform {
namespace {

// Whole small file from /proc, at most `limit` bytes; nullopt when it cannot be read.
std::optional<std::string> read_proc_file(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    // Each read asks for no more than what is left under `limit`, so the result never exceeds it;
    // a longer file comes back truncated rather than failing.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  // A link that fills the whole 4096-byte buffer may have been cut off, so it is treated as
  // unreadable.
  if (n < 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// Fields of /proc/<pid>/stat after the command name, which ends at the last ")"
// (the name itself may hold blanks and parentheses). Field 3 (state) is index 0.
std::optional<std::vector<std::string>> stat_fields(int pid) {
  auto text = read_proc_file("/proc/" + std::to_string(pid) + "/stat", 8192);
  if (!text) return std::nullopt;
  // rfind, not find: a command name such as "a) b" holds its own parenthesis, and only the last
  // one closes the name.
  size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream in(text->substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

std::optional<unsigned long long> number(const std::string& s) {
  // Only digits pass, so signs, blanks and hex are refused before stoull, which would accept a
  // leading minus or whitespace; an out-of-range value throws and also gives nullopt.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  try {
    return std::stoull(s);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int> parent_of(int pid) {
  auto f = stat_fields(pid);
  if (!f || f->size() < 2) return std::nullopt;
  auto v = number((*f)[1]);  // field 4: ppid
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

// "0100007F:24C5" (tcp) or 32 hex digits (tcp6), in the kernel's byte order.
std::optional<std::pair<std::string, int>> local_endpoint(const std::string& field) {
  size_t colon = field.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string hex = field.substr(0, colon);
  int port = 0;
  try {
    // The port is in hex, so "24C5" gives 9413.
    port = std::stoi(field.substr(colon + 1), nullptr, 16);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // 8 hex digits form one IPv4 word and 32 form the four words of an IPv6 address, so the loop
  // below converts 1 or 4 words.
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  unsigned char bytes[16];
  for (size_t word = 0; word < hex.size() / 8; ++word) {
    uint32_t v = 0;
    try {
      v = static_cast<uint32_t>(std::stoul(hex.substr(word * 8, 8), nullptr, 16));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // Copying the parsed value's native bytes reverses the kernel's word-by-word printing and
    // restores the address bytes that inet_ntop expects.
    std::memcpy(bytes + word * 4, &v, 4);  // each 32-bit word is in host order
  }
  char text[INET6_ADDRSTRLEN] = {};
  int family = hex.size() == 8 ? AF_INET : AF_INET6;
  if (!::inet_ntop(family, bytes, text, sizeof text)) return std::nullopt;
  return std::make_pair(std::string(text), port);
}

struct Row {
  std::string address;
  int port;
  unsigned long long inode;
};

// Listening rows of one table for `port`; nullopt when the table cannot be read.
std::optional<std::vector<Row>> listening_rows(const std::string& table, int port, bool may_be_missing) {
  // The whole table may be up to 256 MiB (1 << 28 bytes); anything past that is cut off.
  auto text = read_proc_file(table, size_t(1) << 28);
  if (!text) {
    if (may_be_missing && errno == ENOENT) return std::vector<Row>{};  // a kernel without IPv6
    return std::nullopt;
  }
  std::vector<Row> rows;
  std::istringstream in(*text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    // Lines with fewer than 10 columns are skipped; column 1 is the local endpoint and column 9
    // the socket inode.
    if (f.size() < 10 || f[3] != "0A") continue;  // 0A: TCP_LISTEN
    auto endpoint = local_endpoint(f[1]);
    auto inode = number(f[9]);
    // A listening row that cannot be parsed fails the whole table, even one on another port, so
    // callers never get a partial list.
    if (!endpoint || !inode) return std::nullopt;  // a row this reader cannot read
    if (endpoint->second != port) continue;
    rows.push_back({endpoint->first, endpoint->second, *inode});
  }
  return rows;
}

// Processes holding each socket inode, found through the links in /proc/*/fd.
std::map<unsigned long long, std::set<int>> socket_holders(const std::set<unsigned long long>& inodes) {
  std::map<unsigned long long, std::set<int>> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    auto pid = number(e->d_name);
    if (!pid) continue;
    std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    // Processes that exit during the scan, or whose fd folder this user cannot read, are skipped,
    // so a socket's holder set can be incomplete.
    if (!fds) continue;
    while (dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      auto target = read_link(fd_dir + "/" + fd->d_name);
      // Only links of the form socket:[N] name sockets; other descriptors, and links that vanished
      // during the scan, are skipped.
      if (!target || target->rfind("socket:[", 0) != 0 || target->back() != ']') continue;
      // Drops the 8-character prefix and the closing bracket; e.g. "socket:[12345]" gives 12345.
      auto inode = number(target->substr(8, target->size() - 9));
      if (inode && inodes.count(*inode)) out[*inode].insert(static_cast<int>(*pid));
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return out;
}

class LinuxProcessApi final : public ProcessApi {
 public:
  std::optional<std::vector<TcpListener>> tcp_listeners(int port) override {
    auto v4 = listening_rows("/proc/net/tcp", port, false);
    auto v6 = listening_rows("/proc/net/tcp6", port, true);
    if (!v4 || !v6) return std::nullopt;
    // IPv4 rows come first, then IPv6; a port bound on both gives one listener per row.
    std::vector<Row> rows = *v4;
    rows.insert(rows.end(), v6->begin(), v6->end());
    std::set<unsigned long long> inodes;
    for (const auto& r : rows) inodes.insert(r.inode);
    // The /proc scan is skipped when nothing listens on the port.
    auto holders = inodes.empty() ? std::map<unsigned long long, std::set<int>>{} : socket_holders(inodes);
    std::vector<TcpListener> out;
    for (const auto& r : rows) {
      TcpListener l{r.address, r.port, {}};
      // operator[] adds an empty set for an inode with no holder found, so that listener gets no
      // owner pids.
      const auto& held = holders[r.inode];
      // An inherited socket: keep the holders whose parent does not hold it too.
      for (int pid : held) {
        auto parent = parent_of(pid);
        // E.g. holders {100, 200}, where 200's parent is 100, keep only 100; a pid whose parent
        // cannot be read is kept.
        if (!parent || !held.count(*parent)) l.owner_pids.push_back(pid);
      }
      out.push_back(std::move(l));
    }
    return out;
  }

  ProcessHandle open(int pid, bool) override {
    // Non-positive ids get no pidfd: the handle keeps the id, with os set to -1.
    if (pid <= 0) return {pid, -1};
    // A failed pidfd_open, e.g. for a process that is already gone, also leaves os at -1.
    long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    return {pid, fd < 0 ? -1 : fd};
  }

  void close(ProcessHandle& handle) override {
    if (handle.valid()) ::close(static_cast<int>(handle.os));
    handle.os = -1;
  }

  bool alive(const ProcessHandle& handle) override {
    if (!handle.valid()) return false;
    // A pidfd becomes readable when its process has exited (a zombie included).
    pollfd p{static_cast<int>(handle.os), POLLIN, 0};
    int n = ::poll(&p, 1, 0);
    // A zero time-out poll returning 0 means the pidfd is not readable yet, so the process still
    // runs; a poll error also counts as not alive.
    return n == 0;
  }

  std::optional<std::string> image_path(const ProcessHandle& handle) override {
    return read_link("/proc/" + std::to_string(handle.pid) + "/exe");
  }

  std::optional<std::string> argument_block(const ProcessHandle& handle, size_t max_bytes) override {
    // Reads one byte past max_bytes so the caller can tell a block of exactly max_bytes from a
    // longer, truncated one.
    return read_proc_file("/proc/" + std::to_string(handle.pid) + "/cmdline", max_bytes + 1);
  }

  std::optional<int> parent_pid(const ProcessHandle& handle) override { return parent_of(handle.pid); }

  std::optional<uint64_t> start_time(const ProcessHandle& handle) override {
    auto f = stat_fields(handle.pid);
    if (!f || f->size() < 20) return std::nullopt;
    // starttime is counted in clock ticks since boot.
    auto v = number((*f)[19]);  // field 22: starttime
    if (!v) return std::nullopt;
    return static_cast<uint64_t>(*v);
  }

  bool terminate(const ProcessHandle& handle) override {
    if (!handle.valid()) return false;
    // A signal sent through the pidfd reaches only the process it was opened for, even if its pid
    // has since been reused.
    return ::syscall(SYS_pidfd_send_signal, static_cast<int>(handle.os), SIGKILL, nullptr, 0) == 0;
  }
};

}  // namespace

std::shared_ptr<ProcessApi> make_process_api() { return std::make_shared<LinuxProcessApi>(); }

}  // namespace qiv::platform
