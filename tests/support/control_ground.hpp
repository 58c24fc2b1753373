#pragma once
// The ground of the control program QIV on the simulators, for a person to use (the
// demo that scripts/run.sh starts) and for the measurements: a packaged layout in a
// temporary folder (the runner linked in, the test CA as the vendor client's bundle),
// the vendor simulator with its demo account "qiv-tester", the site simulator with the
// one live game of the main job and the demo site account saved, a browser home that
// trusts the test CA, and the main job's rule in the demo account's rules file. No
// cloud session is saved: QIV opens its login dialog unless save_session() is called.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/packaged_layout.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

class ControlGround {
 public:
  // `game_minute`: where the one live game stands at the start.
  explicit ControlGround(int game_minute);
  ~ControlGround();
  ControlGround(const ControlGround&) = delete;
  ControlGround& operator=(const ControlGround&) = delete;

  SimProcess& site() { return *site_; }
  SimProcess& vendor() { return *vendor_; }
  std::string vendor_url() const;
  std::filesystem::path user_data_dir() const { return layout_.user_data_dir(); }
  // The dedicated browser's profile, where QIV starts it.
  std::filesystem::path browser_profile() const { return layout_.user_data_dir() / "chrome_mobile_profile"; }

  // The variables of QIV beside the process's own (the layout's among them), on `display`.
  std::map<std::string, std::optional<std::string>> qiv_env(const std::string& display) const;
  // A confirmed cloud session of the demo account with "自动登录" on: QIV opens its
  // main window at once.
  void save_session() const;
  void set_game_minute(int minute);
  // The program and user data folders (logs among them) stay after the ground goes.
  void keep_folders() { layout_.keep(); }
  Json ledger();  // the site's placed bets

 private:
  PackagedLayout layout_;
  std::unique_ptr<SimProcess> vendor_, site_;
  TempDir browser_home_;
};

// Ends every browser that QIV started on `profile` and lets its helpers go.
void end_browsers_on_profile(const std::filesystem::path& profile);

}  // namespace qiv::test
