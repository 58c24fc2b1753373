/*
 * Launches real programs for tests: an Xvfb server that reports its display through a pipe, a
 * Chromium browser with a fixed switch set and a DevTools port, and a site simulator the browser's
 * host rules point to. spawn starts each process in its own group with a parent-death signal.
 * kill_group_and_reap removes whole groups and, with the subreaper flag that ChromiumProcess sets,
 * also collects helpers the browser left orphaned. ChromiumProcess keeps its argv and environment
 * so reinvoke can rerun the same command line with another last argument. SiteBrowser starts the
 * simulator, optionally seeds its state, then starts the browser routed to it.
 */
#include "support/chromium_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "util/json_bounded.hpp"
#include "util/settings.hpp"

extern char** environ;

namespace qiv::test {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Environment of the current process with some names replaced (value set) or
// removed (empty value).
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // A name listed in changes drops the existing entry even when its new value is empty, which is
    // how a variable is removed.
    for (auto& [n, v] : changes) replaced = replaced || n == name;
    if (!replaced) env.push_back(entry);
  }
  // Only non-empty values are added back, so {"DISPLAY", ""} leaves no DISPLAY at all.
  for (auto& [n, v] : changes)
    if (!v.empty()) env.push_back(n + "=" + v);
  return env;
}

// The pointers point into v, so v must outlive the result unchanged; the trailing null ends the
// argv or envp array.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv[0] in a process group of its own; stdout and stderr go to `log` (or
// stay, when empty). `keep_fd` stays open in the child. The child dies with the
// thread that started it, so a crashed test leaves no browser behind.
int spawn(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& log, int keep_fd = -1) {
  // The C arrays are built before fork so the child need not allocate.
  auto cargv = c_strings(argv);
  auto cenv = c_strings(env);
  std::string log_s = log.string();
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the death signal was armed sends none; the child sees another
    // parent and exits with 126 instead of running unowned.
    if (::getppid() != parent) ::_exit(126);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    // Output and errors share one log opened for appending; an empty log path leaves both
    // inherited.
    if (!log_s.empty()) {
      int out = ::open(log_s.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    // Clearing close-on-exec keeps this descriptor across execve; Xvfb's -displayfd pipe is made
    // with O_CLOEXEC and would be lost otherwise.
    if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  return pid;
}

// Waits without a time limit; a non-zero exit or a death by signal throws with the whole log.
void run_checked(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log) {
  int pid = spawn(argv, env, log);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed: " + read_all(log));
}

// Kills a process group and reaps its members; the caller is a child subreaper, so
// the browser's helpers, orphaned by its death, are reaped here too.
void kill_group_and_reap(int pgid) {
  // SIGKILL and reaping repeat every 20 ms, since members can outlive the first round; ESRCH from
  // the probe means none remain. After 10 s it returns without error.
  if (pgid <= 0) return;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    ::kill(-pgid, SIGKILL);
    while (::waitpid(-pgid, nullptr, WNOHANG) > 0) {
    }
    if (::kill(-pgid, 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// GET of a DevTools HTTP endpoint. Chromium keeps the connection open and names its
// WebSocket addresses after the Host header, so this reads by Content-Length and
// sends the port in Host. Returns the body of a 200 reply; throws otherwise.
std::string devtools_get(int port, const std::string& path) {
  // Any runtime_error from the request becomes a refused-port error; a reply other than 200 throws
  // with its status.
  HttpReply r;
  try {
    r = plain_http(port, "GET", path, "", "", std::chrono::milliseconds(5000));
  } catch (const std::runtime_error&) {
    throw std::runtime_error("DevTools port " + std::to_string(port) + " refused");
  }
  if (r.status != 200) throw std::runtime_error("DevTools " + path + " answered " + std::to_string(r.status));
  return r.body;
}

// Only the last n bytes of the log go into error messages; the cut may fall inside a line.
std::string tail(const fs::path& log, size_t n = 1500) {
  std::string s = read_all(log);
  return s.size() > n ? s.substr(s.size() - n) : s;
}

}  // namespace

// --- Xvfb -----------------------------------------------------------------------

XvfbDisplay::XvfbDisplay(int width, int height) {
  // Xvfb writes its display number and a newline to the -displayfd descriptor once ready; reading
  // up to that newline for at most 60 s turns "1\n" into ":1".
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"};
  pid_ = spawn(argv, environment_with({}), fs::path("/dev/null"), fds[1]);
  ::close(fds[1]);
  std::string got;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (got.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // Without a whole line the server is killed and reaped before throwing.
  if (got.find('\n') == std::string::npos) {
    kill_group_and_reap(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + got.substr(0, got.find('\n'));
}

XvfbDisplay::~XvfbDisplay() { kill_group_and_reap(pid_); }

// --- Chromium -------------------------------------------------------------------

std::set<long long> browsers_on_profile(const fs::path& profile) {
  // Keeps processes whose executable is the Chromium binary and whose command line holds exactly
  // this --user-data-dir option, skipping any with a --type= switch, which Chromium helpers carry.
  std::set<long long> out;
  const std::string option = "--user-data-dir=" + profile.string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    // A process that vanished or cannot be read gives an empty path, which never matches.
    if (fs::read_symlink(entry.path() / "exe", ec).string() != kChromiumBinary) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    bool on_profile = false, helper = false;
    for (std::string arg; std::getline(in, arg, '\0');) {
      on_profile = on_profile || arg == option;
      helper = helper || arg.rfind("--type=", 0) == 0;
    }
    if (on_profile && !helper) out.insert(std::stoll(name));
  }
  return out;
}

void kill_browsers_on_profile(const fs::path& profile) {
  for (long long pid : browsers_on_profile(profile)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void make_test_ca_home(const fs::path& home) {
  // Chromium reads trust from $HOME/.pki/nssdb, not from its profile folder.
  const fs::path folder = home / ".pki" / "nssdb";
  // The sql: prefix selects certutil's SQLite database format.
  const std::string db = "sql:" + folder.string();
  fs::create_directories(folder);
  const auto env = environment_with({{"HOME", home.string()}});
  const fs::path log = home / "certutil.log";
  // Creates the database without a password, then adds the test CA with C in the SSL trust field,
  // trusting it to issue server certificates.
  run_checked({"/usr/bin/certutil", "-d", db, "-N", "--empty-password"}, env, log);
  run_checked({"/usr/bin/certutil", "-d", db, "-A", "-t", "C,,", "-n", "QIV Test CA", "-i", cert_path("ca.crt")}, env,
              log);
}

ChromiumProcess::ChromiumProcess(ChromiumOptions options) {
  // Orphaned browser helpers come back to this process to be reaped.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  home_ = dir_ / "home";
  // A caller's profile folder is used as given; otherwise a fresh one under the temporary dir_.
  profile_ = options.profile_dir.empty() ? dir_ / "profile" : options.profile_dir;
  fs::create_directories(home_);
  fs::create_directories(profile_);
  // A constructor that throws runs no destructor, so a failed start kills whatever was spawned
  // before rethrowing.
  try {
    start(options);
  } catch (...) {
    stop_and_reap();
    throw;
  }
}

ChromiumProcess::~ChromiumProcess() { stop_and_reap(); }

void ChromiumProcess::start(const ChromiumOptions& options) {
  // Proxy variables, and DISPLAY when headless, are removed through environment_with's empty-value
  // rule.
  env_ = environment_with({{"HOME", home_.string()},
                               {"DISPLAY", options.headless ? "" : options.display},
                               {"http_proxy", ""}, {"https_proxy", ""}, {"HTTP_PROXY", ""},
                               {"HTTPS_PROXY", ""}, {"all_proxy", ""}, {"ALL_PROXY", ""}});
  if (options.trust_test_ca) make_test_ca_home(home_);
  argv_ = {kChromiumBinary,
           "--no-sandbox",  // required as root; the tests run as root in CI
           "--disable-background-networking",
           "--disable-component-update",
           "--no-first-run",
           "--no-default-browser-check",
           "--test-type",
           "--no-proxy-server",
           "--password-store=basic",
           "--disable-dev-shm-usage",
           "--mute-audio",
           "--user-data-dir=" + profile_.string(),
           // 0: a free port, reported in DevToolsActivePort
           "--remote-debugging-port=" + std::to_string(options.debug_port)};
  if (options.headless) argv_.push_back("--headless");
  std::vector<std::string> rules = options.host_rules;
  // All rules join into one switch separated by ", ", with the catch-all placed after every caller
  // rule.
  rules.push_back("MAP * ~NOTFOUND");  // nothing outside the tests' own servers
  std::string joined;
  for (auto& r : rules) joined += (joined.empty() ? "" : ", ") + r;
  argv_.push_back("--host-resolver-rules=" + joined);
  argv_.insert(argv_.end(), options.extra_args.begin(), options.extra_args.end());
  // The start URL is always the last argument; reinvoke depends on this.
  argv_.push_back(options.start_url);

  fs::path log = dir_ / "chromium.log";
  fs::path port_file = profile_ / "DevToolsActivePort";
  fs::remove(port_file);  // a given profile may hold the file of an earlier browser
  pid_ = spawn(argv_, env_, log);
  auto deadline = Clock::now() + options.start_timeout;
  while (true) {
    if (Clock::now() > deadline) throw std::runtime_error("chromium did not open DevTools in time: " + tail(log));
    // A browser that exits during start is reaped here; its group is still killed for leftover
    // helpers, and pid_ is cleared so stop_and_reap does nothing.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      int dead = pid_;
      pid_ = -1;
      kill_group_and_reap(dead);
      throw std::runtime_error("chromium exited at start: " + tail(log));
    }
    // A fixed port is not written to DevToolsActivePort; a free one is.
    std::ifstream in(port_file);
    int port = options.debug_port;
    // With a fixed port the file is never read; with port 0 the number in DevToolsActivePort is
    // used once it appears. Ready means /json/version answers 200 with a non-empty body.
    if (port > 0 || (in >> port && port > 0)) {
      port_ = port;
      try {
        if (!devtools_get(port_, "/json/version").empty()) return;
      } catch (const std::exception&) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void ChromiumProcess::stop_and_reap() {
  if (pid_ > 0) {
    // pid_ is cleared first, so a later kill or the destructor does nothing.
    int pid = pid_;
    pid_ = -1;
    kill_group_and_reap(pid);
  }
}

// Reruns the saved command line with a new last argument, same profile and environment; the second
// process must exit with status 0 within the timeout, and its group is killed either way.
void ChromiumProcess::reinvoke(const std::string& start_url, std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = argv_;
  argv.back() = start_url;
  const int pid = spawn(argv, env_, dir_ / "chromium-reinvoked.log");
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() > deadline) {
      kill_group_and_reap(pid);
      throw std::runtime_error("the second chromium launch did not hand over: " + tail(dir_ / "chromium-reinvoked.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill_group_and_reap(pid);  // anything the second launch left behind in its group
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the second chromium launch failed: " + tail(dir_ / "chromium-reinvoked.log"));
}

void ChromiumProcess::kill() { stop_and_reap(); }

// Signal 0 only tests existence, so an exited but unreaped browser still counts as alive.
bool ChromiumProcess::alive() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

std::string ChromiumProcess::devtools_base() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string ChromiumProcess::list_url() const { return devtools_base() + "/json"; }

// A body that parse_bounded rejects gives null JSON here and an empty array in targets; HTTP
// failures still throw.
Json ChromiumProcess::version() const {
  return json::parse_bounded(devtools_get(port_, "/json/version")).value_or(Json());
}

Json ChromiumProcess::targets() const {
  return json::parse_bounded(devtools_get(port_, "/json/list")).value_or(Json::array());
}

// Polls /json/list every 100 ms for a page whose URL starts with url_prefix, ignoring errors
// meanwhile; the timeout message carries the last list fetched.
Json ChromiumProcess::wait_page_target(const std::string& url_prefix, std::chrono::milliseconds timeout) const {
  auto deadline = Clock::now() + timeout;
  Json last;
  while (Clock::now() < deadline) {
    try {
      last = targets();
      for (const auto& t : last)
        if (t.value("type", "") == "page" && t.value("url", "").rfind(url_prefix, 0) == 0) return t;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("no page target at " + url_prefix + "; targets: " + json::dump(last, -1));
}

// --- site simulator + browser ----------------------------------------------------

SiteBrowser::SiteBrowser(ChromiumOptions options, const std::vector<std::string>& sim_args, const Json& sim_state)
    : host_(qiv::settings::site_host()) {
  // The simulator gets --host first, then the caller's arguments.
  std::vector<std::string> args = {"--host", host_};
  args.insert(args.end(), sim_args.begin(), sim_args.end());
  sim_ = std::make_unique<SimProcess>("site_sim.py", args);
  if (sim_state.is_object()) sim_->control_post("/state", sim_state);
  // The site host and its sub-domains (the certificate names both) reach the simulator.
  const std::string sim_address = " 127.0.0.1:" + std::to_string(sim_->https_port());
  // These mappings go before the caller's rules, sending the site host, the second host and any
  // sub-domain to the simulator's HTTPS port.
  options.host_rules.insert(options.host_rules.begin(), {"MAP " + host_ + sim_address, "MAP " + second_host() + sim_address,
                                                     "MAP *." + host_ + sim_address});
  // Only the default about:blank is replaced by the site URL, so a caller's own start URL, such as
  // an --app switch, passes unchanged.
  if (options.start_url == "about:blank") options.start_url = site_url();
  chrome_ = std::make_unique<ChromiumProcess>(options);
}

SiteBrowser::~SiteBrowser() {
  // The browser goes before the simulator it loads pages from.
  chrome_.reset();
  sim_.reset();
}

Json SiteBrowser::page_target(std::chrono::milliseconds timeout) const {
  return chrome_->wait_page_target(site_url(), timeout);
}

std::unique_ptr<platform::WebSocket> SiteBrowser::connect_page(double receive_timeout_sec) const {
  Json t = page_target();
  // Connects to the first site page's DevTools WebSocket; a target without webSocketDebuggerUrl
  // passes an empty address.
  return platform::websocket_connect(t.value("webSocketDebuggerUrl", ""), 10.0, receive_timeout_sec);
}

}  // namespace qiv::test
