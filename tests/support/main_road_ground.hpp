#pragma once
// The ground of the runner's main job, for the end-to-end test and the demo that
// scripts/run.sh starts: a packaged layout in a temporary folder, the vendor simulator
// with a saved cloud session of its demo account "qiv-tester", the site account saved
// (sealed), the control-program stand-in (the dedicated Chromium on port 9333 under a
// private X server, on the site simulator, serving app-window recovery requests), one
// live game (gid kMainRoadGid) and, unless asked otherwise, the rule kMainRoadRule in
// the account's rules file.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qiv_app_paths/app_paths.hpp"
#include "support/app_window_standin.hpp"
#include "support/packaged_layout.hpp"
#include "support/sim_process.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

inline constexpr const char* kMainRoadVendorUser = "qiv-tester";
inline constexpr const char* kMainRoadVendorPassword = "Pa55-qiv-SECRET-测试";
inline constexpr const char* kMainRoadSiteUser = "user01";
inline constexpr const char* kMainRoadSitePassword = "pw-Secret-77";
inline constexpr const char* kMainRoadRule = "滚球；65分钟以上；方向=小球；金额=50";
inline constexpr const char* kMainRoadGid = "4100000";

// One live game row of the site's list at `minute` of the second half, 0:0, total 2.5.
Json main_road_game(int minute);
// The site simulator's state of the main job: that one game at `minute`, the logged-in
// session watched, and a login page that the demo site account logs in to.
Json main_road_site_state(int minute);
// Stores `rule_text` in the rules file at `rules_path` as the control program saves it
// with the match scope "全部比赛": parsed, validated, stored. Throws when it is refused.
void save_rule_for_all_matches(const std::filesystem::path& rules_path, const std::string& rule_text);

// The verified-markets file in the program folder, the built runner linked where the
// control program starts it, and kMainRoadRule stored as above: what a test driving the
// real control program sets up itself.
void install_market_verified_file();
void install_built_runner();
void save_main_road_rule(const std::filesystem::path& rules_path);
// All of the above, the demo site account saved and `site` set to the main job's state
// at minute 60: the ground of a test that starts AUTO in the real control program.
void prepare_main_road_for_control_program(SimProcess& site, const std::filesystem::path& rules_path);

class MainRoadGround {
 public:
  // `game_minute`: where the one live game stands at the start. `with_rule`: false
  // leaves the account without a rules file (a test saves its rule itself).
  explicit MainRoadGround(int game_minute, bool with_rule = true);
  ~MainRoadGround();
  MainRoadGround(const MainRoadGround&) = delete;
  MainRoadGround& operator=(const MainRoadGround&) = delete;

  SimProcess& site() { return standin_->site().sim(); }
  SimProcess& vendor() { return *vendor_; }
  std::string vendor_url() const;
  const std::string& token() const { return token_; }
  const qiv_app_paths::AccountPaths& account() const { return paths_; }
  std::filesystem::path user_data_dir() const { return layout_.user_data_dir(); }

  // The variables the runner needs beside the process's own (the layout's and DISPLAY),
  // the account's key as the control program hands it over among them.
  std::map<std::string, std::optional<std::string>> runner_env() const;
  void set_game_minute(int minute);
  Json ledger();              // the site's placed bets
  // The first event of the account's state file; an empty object while there is none
  // (the runner writes the file only once it acts on an event).
  Json state_event() const;

 private:
  PackagedLayout layout_;
  std::unique_ptr<SimProcess> vendor_;
  std::unique_ptr<AppWindowStandin> standin_;
  std::string token_, account_key_;
  qiv_app_paths::AccountPaths paths_;
};

}  // namespace qiv::test
