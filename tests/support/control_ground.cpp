/*
 * Sets up everything the ground needs in its constructor: the Qt application, the vendor and site
 * simulators, a browser home that trusts the test CA, the installed files, the saved site login
 * and the main job's rule. The site's game state is posted last. The destructor ends QIV's
 * browsers on the profile before it stops the simulators. save_session() and set_game_minute()
 * change saved or simulated state after construction, and ledger() reads the site's placed bets
 * back.
 */
#include "support/control_ground.hpp"

#include <chrono>
#include <thread>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_credentials/credentials.hpp"
#include "support/chromium_harness.hpp"
#include "support/main_road_ground.hpp"
#include "support/qt_app.hpp"
#include "util/settings.hpp"

namespace qiv::test {

namespace fs = std::filesystem;

ControlGround::ControlGround(int game_minute) : layout_(cert_path("ca.crt")) {
  ensure_qt_application();
  vendor_ = std::make_unique<SimProcess>("vendor_sim.py");
  site_ = std::make_unique<SimProcess>("site_sim.py", std::vector<std::string>{"--host", settings::site_host()});
  make_test_ca_home(browser_home_.path());
  install_market_verified_file();
  install_built_runner();

  // The demo account's id names its rules file; the login that tells it is not kept.
  qiv_api_auth::AuthManager manager(std::make_shared<qiv_api_auth::QivApiClient>(vendor_url()));
  // The login serves only to learn the account id. The session it leaves is cleared on the next
  // line, so QIV starts without a cloud session.
  const auto session = manager.login(kMainRoadVendorUser, kMainRoadVendorPassword);
  qiv_credentials::clear_api_session();
  // The third argument is false here and true in save_session(), so the saved preferences differ
  // only in that flag.
  qiv_credentials::save_login_preferences(kMainRoadVendorUser, true, false);
  qiv_credentials::save_credentials(kMainRoadSiteUser, kMainRoadSitePassword);
  // The rules file is found through the storage key of the account id that the login returned, so
  // this must follow the login.
  save_rule_for_all_matches(
      qiv_app_paths::_account_paths(qiv_app_paths::account_storage_key(session->account_id)).rules_path,
      kMainRoadRule);
  // Posted only after the files and logins are in place; `game_minute` sets where the one game
  // stands.
  site_->control_post("/state", main_road_site_state(game_minute));
}

// Browsers go first, while the simulators they talk to still run. Then the site and the vendor
// stop, in that order. The browser home and the layout are removed afterwards, as the members are
// destroyed.
ControlGround::~ControlGround() {
  end_browsers_on_profile(browser_profile());
  site_.reset();
  vendor_.reset();
}

std::string ControlGround::vendor_url() const { return "https://localhost:" + std::to_string(vendor_->https_port()); }

// The vendor gets a full https URL on localhost, while the site gets a bare loopback address and
// port. The account-key and smoke-test names are listed with std::nullopt instead of a value.
std::map<std::string, std::optional<std::string>> ControlGround::qiv_env(const std::string& display) const {
  return {{"DISPLAY", display},
          {"QT_QPA_PLATFORM", "xcb"},
          {"QIV_VENDOR_BASE_URL", vendor_url()},
          {"QIV_SITE_ADDRESS", "127.0.0.1:" + std::to_string(site_->https_port())},
          {"QIV_BROWSER_HOME", browser_home_.path().string()},
          {"QIV_PC_ACCOUNT_KEY", std::nullopt},
          {"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt},
          {"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", std::nullopt},
          {"QIV_PC_COMPILED_HTTPS_SMOKE", std::nullopt},
          {"QIV_PC_COMPILED_CONTROL_SMOKE", std::nullopt}};
}

// A fresh login whose session is kept (unlike the constructor's). The preferences are saved with
// the third flag true.
void ControlGround::save_session() const {
  qiv_api_auth::AuthManager manager(std::make_shared<qiv_api_auth::QivApiClient>(vendor_url()));
  manager.login(kMainRoadVendorUser, kMainRoadVendorPassword);
  qiv_credentials::save_login_preferences(kMainRoadVendorUser, true, true);
}

void ControlGround::set_game_minute(int minute) {
  // Posts only the "games" key, holding one game at `minute`.
  site_->control_post("/state", Json{{"games", Json::array({main_road_game(minute)})}});
}

Json ControlGround::ledger() { return site_->control_get("/state")["orders"]["ledger"]; }

// The kill is followed by polling every 100 ms, at most 50 times (about 5 s), until no browser
// process is left on the profile. If one is still there after that, the function returns anyway
// without an error.
void end_browsers_on_profile(const fs::path& profile) {
  kill_browsers_on_profile(profile);
  // The browser's helpers leave once their browser is gone.
  for (int i = 0; i < 50 && !browsers_on_profile(profile).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace qiv::test
