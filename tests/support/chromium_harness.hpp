#pragma once
// Real Chromium for tests: starts Debian's chromium with its own profile and HOME,
// remote debugging on a free loopback port, the test CA trusted through an NSS
// database (no certificate checks switched off), and host names mapped to local
// simulators. Every object cleans up after itself, also when a test fails: the
// browser's whole process group is killed and reaped, and its folders are removed.
//
// Typical use (one browser for a test suite):
//   SiteBrowser site;                          // site simulator + headless browser on its page
//   auto ws = site.connect_page();             // WebSocket to the site page target
//   site.sim().control_post("/state", {...});  // drive the simulator
//
// Headed, for tests that need a real window:
//   XvfbDisplay x;  ChromiumOptions o;  o.headless = false;  o.display = x.display();
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/websocket.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

inline constexpr const char* kChromiumBinary = "/usr/lib/chromium/chromium";

// A private X server (Xvfb) on a free display number, stopped with the object.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(int width = 1280, int height = 800);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  const std::string& display() const { return display_; }  // ":<n>"

 private:
  int pid_ = -1;
  std::string display_;
};

// Makes `home` a HOME folder whose NSS database ($HOME/.pki/nssdb, where Chromium
// reads its trust) trusts the test CA.
void make_test_ca_home(const std::filesystem::path& home);

// The browser processes (not their helpers) of Debian's chromium running on `profile`.
std::set<long long> browsers_on_profile(const std::filesystem::path& profile);
// Kills them (SIGKILL): a program that was killed leaves its browser behind.
void kill_browsers_on_profile(const std::filesystem::path& profile);

struct ChromiumOptions {
  std::string start_url = "about:blank";
  bool headless = true;
  std::string display;                  // DISPLAY of a headed browser
  std::vector<std::string> host_rules;  // e.g. "MAP qiv-site.test 127.0.0.1:4443"
  bool trust_test_ca = true;            // the test CA in the NSS db under the test HOME
  std::vector<std::string> extra_args;  // more switches, before the start URL
  int debug_port = 0;                   // fixed remote-debugging port; 0: a free one
  std::filesystem::path profile_dir;    // --user-data-dir; empty: a folder of its own
                                        // (a given folder is created, never removed)
  std::chrono::milliseconds start_timeout{60000};
};

class ChromiumProcess {
 public:
  explicit ChromiumProcess(ChromiumOptions options = {});
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  int pid() const { return pid_; }
  int debug_port() const { return port_; }
  std::string devtools_base() const;  // "http://127.0.0.1:<port>"
  std::string list_url() const;       // devtools_base() + "/json"
  const std::filesystem::path& profile_dir() const { return profile_; }
  const std::filesystem::path& home_dir() const { return home_; }
  const std::vector<std::string>& command_line() const { return argv_; }

  Json version() const;  // GET /json/version
  Json targets() const;  // GET /json/list
  // The first target of type "page" whose url starts with `url_prefix`; waits for
  // it up to `timeout` and throws std::runtime_error when none appears.
  Json wait_page_target(const std::string& url_prefix,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) const;

  // Runs the same command line again with `start_url` in place of the start URL, as
  // a second launch of the program would, and waits for that process to end: the
  // running browser on the same profile takes the URL over (an "--app=" one opens a new
  // app window) and the second process exits. Throws std::runtime_error when it does
  // not end within `timeout` (it is killed then) or ends with a failure status.
  void reinvoke(const std::string& start_url, std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

  // Kills the whole browser now (SIGKILL to its process group) and reaps it, as a
  // crash would end it. The folders stay until the object goes.
  void kill();
  bool alive() const;

 private:
  void start(const ChromiumOptions& options);
  void stop_and_reap();

  TempDir dir_;
  std::filesystem::path home_, profile_;
  std::vector<std::string> argv_, env_;
  int pid_ = -1;
  int port_ = 0;
};

// The usual end-to-end ground: the betting-site simulator (tests/sim/site_sim.py) and
// a browser that maps the site host and its sub-domains to it and shows the site page.
class SiteBrowser {
 public:
  // `sim_state` (an object, when given) is posted to the simulator's /state before the
  // browser starts, so the first document the page loads is already served in that state.
  explicit SiteBrowser(ChromiumOptions options = {}, const std::vector<std::string>& sim_args = {},
                       const Json& sim_state = nullptr);
  ~SiteBrowser();

  SimProcess& sim() { return *sim_; }
  ChromiumProcess& chrome() { return *chrome_; }
  const std::string& host() const { return host_; }
  std::string site_url() const { return "https://" + host_ + "/"; }
  // A second host name served by the same simulator: "mirror." + host(), so its URLs
  // hold the site's name although it is not the site.
  std::string second_host() const { return "mirror." + host_; }

  // The site page's target (from /json/list) and a WebSocket to it.
  Json page_target(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) const;
  std::unique_ptr<platform::WebSocket> connect_page(double receive_timeout_sec = 0.5) const;

 private:
  std::string host_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<ChromiumProcess> chrome_;
};

}  // namespace qiv::test
