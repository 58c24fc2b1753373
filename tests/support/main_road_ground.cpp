#include "support/main_road_ground.hpp"

#include <ctime>
#include <fstream>
#include <stdexcept>

#include "qiv_api_auth/session.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_service/persist.hpp"
#include "support/qt_app.hpp"
#include "support/temp_dir.hpp"
#include "util/json_bounded.hpp"

namespace qiv::test {

namespace fs = std::filesystem;

Json main_road_game(int minute) {
  // SYSTIME is the current UTC time as "YYYY-MM-DD HH:MM:SS", so the row is stamped when it is
  // built.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char systime[32];
  std::strftime(systime, sizeof systime, "%Y-%m-%d %H:%M:%S", &utc);
  // RETIMESET joins the half with the minute: minute 67 gives "2H^67".
  Json g = {{"GID", kMainRoadGid}, {"GIDM", "700000"}, {"LID", "100021"}, {"LEAGUE", "英格兰超级联赛"},
            {"TEAM_H", "北港联"}, {"TEAM_C", "东城竞技"}, {"STRONG", "H"}, {"DATETIME", ""},
            {"SYSTIME", systime}, {"IS_RB", "Y"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"},
            {"RETIMESET", "2H^" + std::to_string(minute)}, {"SCORE_H", "0"}, {"SCORE_C", "0"},
            {"REDCARD_H", "0"}, {"REDCARD_C", "0"}, {"RATIO_RE", "0.5"}, {"IOR_REH", "0.95"},
            {"IOR_REC", "0.91"}, {"RATIO_ROUO", "2.5"}, {"RATIO_ROUU", "2.5"}, {"IOR_ROUC", "0.92"},
            {"IOR_ROUH", "0.94"}};
  // These seven tags are present but empty, so the row's only lines and prices are the RE and ROU
  // fields set above.
  for (const char* tag : {"RATIO_R", "IOR_RH", "IOR_RC", "RATIO_OUO", "RATIO_OUU", "IOR_OUC", "IOR_OUH"}) g[tag] = "";
  return g;
}

void install_market_verified_file() {
  // The file lies two folders above QIV_SIM_DIR; copy_file throws when the target already exists,
  // so this runs once per layout.
  fs::copy_file(fs::path(QIV_SIM_DIR).parent_path().parent_path() / "qiv_market_verified_v3_5.json",
                qiv_app_paths::MARKET_VERIFIED_PATH());
}

void install_built_runner() {
  fs::create_directories(qiv_app_paths::RUNNER_EXE_PATH().parent_path());
  // A symbolic link, so the control program starts the binary of this build; create_symlink throws
  // when the link already exists.
  fs::create_symlink(fs::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER", qiv_app_paths::RUNNER_EXE_PATH());
}

// kMainRoadRule as the control program saves it with the match scope "全部比赛":
// parsed, validated, stored in the account's rules file.
void save_rule_for_all_matches(const fs::path& rules_path, const std::string& rule_text) {
  // The same "all" scope goes to both the parser and the persist step, so the rule is checked and
  // stored against one scope.
  const Json all_matches = qiv_match_catalog::serialize_scope("all", Json::array());
  auto parsed = qiv_rule_parser_v4::parse_rule_text(rule_text, &all_matches);
  // Only the parser's first error goes into the exception text.
  if (!parsed.errors.empty()) throw std::runtime_error("rule refused: " + parsed.errors.front());
  fs::create_directories(rules_path.parent_path());
  // The first callback builds an empty rules document, and the second writes a document to
  // rules_path as JSON indented by two spaces.
  qiv_rule_service::persist_validated_rule([] { return qiv_rule_parser_v4::make_doc(Json::array()); },
                                           [&](const Json& doc) { write_all(rules_path, doc.dump(2)); },
                                           parsed.rule, {&all_matches});
}

void save_main_road_rule(const fs::path& rules_path) { save_rule_for_all_matches(rules_path, kMainRoadRule); }

void prepare_main_road_for_control_program(SimProcess& site, const fs::path& rules_path) {
  install_market_verified_file();
  save_main_road_rule(rules_path);
  qiv_credentials::save_credentials(kMainRoadSiteUser, kMainRoadSitePassword);
  // The site is set to minute 60 before the runner is linked in.
  site.control_post("/state", main_road_site_state(60));
  install_built_runner();
}

Json main_road_site_state(int game_minute) {
  return Json{{"games", Json::array({main_road_game(game_minute)})},
              {"session_watch", true},
              {"login_page",
               {{"script_login", true},
                {"account", {{"username", kMainRoadSiteUser}, {"password", kMainRoadSitePassword}}}}}};
}

// Qt's application object must exist before the vendor client uses Qt Network below.
MainRoadGround::MainRoadGround(int game_minute, bool with_rule) : layout_(cert_path("ca.crt")) {
  ensure_qt_application();
  vendor_ = std::make_unique<SimProcess>("vendor_sim.py");
  install_market_verified_file();
  qiv_api_auth::AuthManager manager(std::make_shared<qiv_api_auth::QivApiClient>(vendor_url()));
  auto session = manager.login(kMainRoadVendorUser, kMainRoadVendorPassword);
  token_ = session->access_token;
  // The account key is derived from the session's account id, and the account's file paths from
  // that key.
  account_key_ = qiv_app_paths::account_storage_key(session->account_id);
  paths_ = qiv_app_paths::_account_paths(account_key_);
  qiv_credentials::save_credentials(kMainRoadSiteUser, kMainRoadSitePassword);

  if (with_rule) save_main_road_rule(paths_.rules_path);

  standin_ = std::make_unique<AppWindowStandin>(main_road_site_state(game_minute));
  standin_->serve_in_background();
}

MainRoadGround::~MainRoadGround() {
  standin_.reset();
  vendor_.reset();
}

std::string MainRoadGround::vendor_url() const { return "https://localhost:" + std::to_string(vendor_->https_port()); }

std::map<std::string, std::optional<std::string>> MainRoadGround::runner_env() const {
  // The smoke-test variable maps to no value, while the account key carries the key found at
  // construction.
  return {{"QIV_VENDOR_BASE_URL", vendor_url()},
          {"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt},
          {"QIV_PC_ACCOUNT_KEY", account_key_}};
}

void MainRoadGround::set_game_minute(int minute) {
  // Only the games list is posted; the session and login parts set at construction are not sent
  // again.
  site().control_post("/state", Json{{"games", Json::array({main_road_game(minute)})}});
}

Json MainRoadGround::ledger() { return site().control_get("/state")["orders"]["ledger"]; }

Json MainRoadGround::state_event() const {
  // A missing or unparsable state file, or one that is not an object, gives an empty events
  // object.
  const Json state = json::parse_bounded(read_all(paths_.state_path)).value_or(Json::object());
  const Json events = state.is_object() ? state.value("events", Json::object()) : Json::object();
  // The first entry of events is returned only if it is itself an object; otherwise the result is
  // an empty object.
  return events.is_object() && !events.empty() && events.begin()->is_object() ? events.begin().value()
                                                                            : Json::object();
}

}  // namespace qiv::test
