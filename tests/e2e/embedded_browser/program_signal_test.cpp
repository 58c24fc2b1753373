// The packaged QIV under a private X server with a saved session: it embeds its own
// Chromium by itself, and SIGTERM closes it without a question, ending that browser.
#include <gtest/gtest.h>
#include <signal.h>

#include "fixture.hpp"
#include "qiv_api_auth/session.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "support/child_program.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"

namespace qiv_pc_control::test {
namespace {
namespace ci = qiv_pc_chrome_identity;

// The packaged QIV is started under Xvfb with a saved login and automatic login. The test waits
// until its browser is proven and embedded, and checks that it is the only browser on the profile.
// It then sends SIGTERM and expects exit status 0, a log record that ends that browser's PID as an
// owned process, and no browser left on the profile.
TEST(ControlProgramBrowser, SigtermEndsTheOwnedBrowserAndTheProgramWithZero) {
  qiv::test::ensure_qt_application();
  qiv::test::PackagedLayout layout{qiv::test::cert_path("ca.crt")};
  // Declared before the simulators and the display, so its destructor runs after theirs and on
  // every way out of the test, a failed ASSERT included.
  struct Leftovers {  // a program that did not end leaves its browser behind
    ~Leftovers() { qiv::test::kill_browsers_on_profile(ci::PROFILE_DIR()); }
  } leftovers;
  qiv::test::SimProcess vendor("vendor_sim.py");
  qiv::test::SimProcess site("site_sim.py", {"--host", qiv::settings::site_host()});
  qiv::test::XvfbDisplay x(1280, 800);
  qiv::test::ScopedEnv env;
  env.set("DISPLAY", x.display());  // this test's own window questions
  qiv::test::TempDir home;
  qiv::test::make_test_ca_home(home.path());
  const std::string vendor_url = "https://localhost:" + std::to_string(vendor.https_port());
  // Logging in through the vendor simulator here, before the program starts, gives the program the
  // saved session it uses at start.
  qiv_api_auth::AuthManager(std::make_shared<qiv_api_auth::QivApiClient>(vendor_url))
      .login("qiv-tester", "Pa55-qiv-SECRET-测试");
  qiv_credentials::save_login_preferences("qiv-tester", true, true);  // automatic login: no dialog

  // The three self-test switches are passed as std::nullopt, so none of them selects a self-test
  // run and the program takes its normal window path.
  qiv::test::ChildProgram qiv(fs::path(QIV_BINARY_DIR) / "out" / "QIV",
                              {{"DISPLAY", x.display()},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"QIV_VENDOR_BASE_URL", vendor_url},
                               {"QIV_SITE_ADDRESS", "127.0.0.1:" + std::to_string(site.https_port())},
                               {"QIV_BROWSER_HOME", home.path().string()},
                               {"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", std::nullopt},
                               {"QIV_PC_COMPILED_HTTPS_SMOKE", std::nullopt},
                               {"QIV_PC_COMPILED_CONTROL_SMOKE", std::nullopt}});
  const fs::path log_path = layout.user_data_dir() / "logs" / "PC_CONTROL.log";
  qiv::Json marker;
  // The marker is re-read on each call and kept, so its pid can be used after the wait. The lambda
  // is true only when app mode is verified, the host handle is non-zero and the browser window's
  // parent is exactly that host handle.
  auto embedded = [&] {
    marker = ci::read_identity_marker().value_or(qiv::Json::object());
    return marker.value("app_mode_verified", false) && marker.value("host_hwnd", 0LL) != 0 &&
           ci::window_parent(marker.value("window_hwnd", 0LL)) == marker.value("host_hwnd", 0LL);
  };
  bool done = false;
  // The wait is at most 400 polls of 100 ms, about 40 s; the assignment in the condition leaves
  // the last result in done.
  for (int i = 0; i < 400 && !(done = embedded()); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(done) << qiv::test::read_all(log_path) << qiv.err();
  const long long browser = marker["pid"];
  // (a short-lived second process of the browser may still be on its way out)
  bool single = false;
  // The wait is at most about 5 s for the set of dedicated browsers to equal exactly the one PID
  // from the marker.
  for (int i = 0; i < 50 && !(single = dedicated_browsers() == std::set<long long>{browser}); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(single) << dedicated_browsers().size();

  ::kill(qiv.pid(), SIGTERM);
  EXPECT_EQ(qiv.wait(20s), 0) << qiv.err();
  const std::string log = qiv::test::read_all(log_path);
  // Log records use CRLF line ends: the browser's PID line must be followed directly by the
  // shutdown reason and the terminate action.
  EXPECT_NE(log.find("PID=" + std::to_string(browser) + "\r\nreason=CONTROL_SHUTDOWN\r\naction=TERMINATE_OWNED_PROCESS"),
            std::string::npos)
      << log;
  bool gone = false;
  // The test gives the browser up to about 5 s to be gone after the program has ended.
  for (int i = 0; i < 50 && !(gone = dedicated_browsers().empty()); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace qiv_pc_control::test
