// The login-state words, their groups, the exceptions' records, the retry policy, the
// hard-error record, the evidence summary, the maintenance verdict and the safe URL.
#include <gtest/gtest.h>

#include <string>

#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::Json;

TEST(LoginStateWords, ConstantsAndGroups) {
  EXPECT_EQ(LOGIN_UNKNOWN, "UNKNOWN");
  EXPECT_EQ(MAINTENANCE_WAIT, "WEBSITE_MAINTENANCE");
  EXPECT_EQ(MAINTENANCE_WAIT, WEBSITE_MAINTENANCE);
  struct Case {
    std::string_view state;
    bool ready, recovery;
  };
  const Case cases[] = {
      {LOGIN_PAGE_READY, true, true},   {LOGGED_OUT, true, true},        {LOGIN_PAGE_LOADING, false, true},
      {LOGIN_PAGE_BROKEN, false, true}, {LOGIN_UNKNOWN, false, false},   {LOGGED_IN, false, false},
      {KICK_ACK_REQUIRED, false, false}, {WEBSITE_MAINTENANCE, false, false}, {TRANSITIONING, false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state));
    EXPECT_EQ(_pc_is_login_page_ready(c.state), c.ready);
    EXPECT_EQ(_pc_is_login_page_recovery_state(c.state), c.recovery);
  }
}

TEST(LoginStateWords, ExceptionsAlwaysCarryARecord) {
  EXPECT_EQ(PCLoginStateUnknown("x").details(), Json::object());
  EXPECT_EQ(PCMaintenanceWait("x", Json("not a record")).details(), Json::object());
  EXPECT_EQ(PCMaintenanceWait("x", Json::array({1})).details(), Json::object());
  EXPECT_EQ(PCLoginStateUnknown("x", std::shared_ptr<Json>()).details(), Json::object());

  auto record = std::make_shared<Json>(Json{{"state", "UNKNOWN"}});
  PCLoginStateUnknown error("登录状态未知", record);
  EXPECT_EQ(error.details_record(), record);  // that very record, not a copy
  (*record)["reason"] = "later";
  EXPECT_EQ(error.details()["reason"], "later");
  EXPECT_STREQ(error.what(), "登录状态未知");

  const PCMaintenanceWait wait("维护", Json{{"state", "WEBSITE_MAINTENANCE"}});
  EXPECT_EQ(wait.details()["state"], "WEBSITE_MAINTENANCE");
  const std::runtime_error& as_runtime = PCHardLoginError("需要人工");
  EXPECT_STREQ(as_runtime.what(), "需要人工");
}

TEST(LoginRetryPolicy, DelaysByCount) {
  const std::pair<long long, long long> cases[] = {{0, 30}, {1, 30}, {2, 30}, {3, 30}, {4, 120}, {5, 120}, {100, 120}};
  for (const auto& [count, delay] : cases) EXPECT_EQ(pc_login_retry_delay(count), delay) << count;
}

TEST(LoginRetryPolicy, RecordingAndReset) {
  Json state = Json::object();
  EXPECT_EQ(pc_record_real_login_attempt(state), 1);
  EXPECT_FALSE(state.contains("long_mode"));  // left as it was
  EXPECT_EQ(pc_record_real_login_attempt(state), 2);
  EXPECT_EQ(pc_record_real_login_attempt(state), 3);
  EXPECT_EQ(state["long_mode"], true);
  EXPECT_EQ(pc_record_real_login_attempt(state), 4);
  EXPECT_EQ(state["long_mode"], true);
  pc_reset_login_retry_state(state);
  EXPECT_EQ(state, (Json{{"real_attempts", 0}, {"long_mode", false}}));

  Json text_count = {{"real_attempts", "2"}, {"long_mode", false}};
  EXPECT_EQ(pc_record_real_login_attempt(text_count), 3);
  Json empty_count = {{"real_attempts", ""}};
  EXPECT_EQ(pc_record_real_login_attempt(empty_count), 1);
  Json bad = {{"real_attempts", "many"}};
  EXPECT_THROW(pc_record_real_login_attempt(bad), std::invalid_argument);
  EXPECT_EQ(bad["real_attempts"], "many");  // nothing written on failure
  EXPECT_EQ(pc_new_login_retry_state(), (Json{{"real_attempts", 0}, {"long_mode", false}}));
}

TEST(HardLoginErrorRecord, NormalisesTheScriptValue) {
  const std::pair<Json, Json> cases[] = {
      {Json{{"hard", true}, {"category", "PASSWORD_ERROR"}}, Json{{"hard", true}, {"category", "PASSWORD_ERROR"}}},
      {Json{{"hard", true}}, Json{{"hard", true}, {"category", nullptr}}},
      {Json{{"hard", true}, {"category", ""}}, Json{{"hard", true}, {"category", nullptr}}},
      {Json{{"hard", false}, {"category", nullptr}}, Json{{"hard", false}, {"category", nullptr}}},
      {Json("PASSWORD_ERROR"), Json{{"hard", false}, {"category", nullptr}}},
      {Json::array({true}), Json{{"hard", false}, {"category", nullptr}}},
      {Json(nullptr), Json{{"hard", false}, {"category", nullptr}}},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(_pc_hard_login_error_record(value), expected) << value.dump();
}

Json shell(std::initializer_list<const char*> on) {
  Json record = Json::object();
  for (const char* key : {"home", "header", "body", "accountMenu", "main", "bottomNav", "betslip", "todayWagers",
                          "livePage", "todayPage"}) {
    record[key] = false;
  }
  for (const char* key : on) record[key] = true;
  return record;
}

TEST(LoginEvidenceSummary, GroupsAndCounts) {
  struct Case {
    const char* what;
    Json top;
    bool controls, group_a, group_b;
    int legacy, mobile;
  };
  const Case cases[] = {
      {"only the button of the form is visible",
       Json{{"login", {{"user", false}, {"password", false}, {"submit", true}}}, {"authenticated", shell({})}},
       true, false, false, 0, 0},
      {"classic shell", Json{{"authenticated", shell({"home", "accountMenu", "header"})}}, false, true, false, 3, 0},
      {"home and menu alone", Json{{"authenticated", shell({"home", "accountMenu"})}}, false, false, false, 2, 0},
      {"no home", Json{{"authenticated", shell({"header", "body", "accountMenu"})}}, false, false, false, 3, 0},
      {"mobile shell without a market page",
       Json{{"authenticated", shell({"main", "bottomNav", "betslip", "todayWagers"})}}, false, false, false, 0, 0},
      {"mobile shell with the live page",
       Json{{"authenticated", shell({"main", "bottomNav", "betslip", "todayWagers", "livePage"})}}, false, false,
       true, 0, 1},
      {"mobile shell with today's page",
       Json{{"authenticated", shell({"main", "bottomNav", "betslip", "todayWagers", "todayPage", "livePage"})}},
       false, false, true, 0, 2},
      {"empty record", Json::object(), false, false, false, 0, 0},
      {"entries of the wrong shape", Json{{"login", "x"}, {"authenticated", Json::array()}}, false, false, false, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(_pc_login_evidence_summary(c.top),
              (Json{{"login_controls", c.controls}, {"authenticated_group_A", c.group_a},
                    {"authenticated_group_B", c.group_b}, {"legacy_visible_count", c.legacy},
                    {"mobile_market_visible_count", c.mobile}}));
  }
}

TEST(MaintenanceVerdict, SignalCombinations) {
  const std::pair<Json, bool> cases[] = {
      {Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH"}), true},
      {Json::array({"  WEBSITE_SYSTEM_MAINTENANCE_ZH \t"}), true},
      {Json::array({"SYSTEM_MAINTENANCE_ZH"}), false},
      {Json::array({"SYSTEM_MAINTENANCE_EN"}), false},
      {Json::array({"SERVICE_DISRUPTION_PERIOD_EN"}), false},
      {Json::array({"SYSTEM_MAINTENANCE_EN", "SERVICE_DISRUPTION_PERIOD_EN"}), true},
      {Json::array({"SYSTEM_MAINTENANCE_ZH", "SYSTEM_MAINTENANCE_EN"}), true},
      {Json::array({"SERVICE_DISRUPTION_PERIOD_EN", " SYSTEM_MAINTENANCE_ZH"}), true},
      {Json::array({"system_maintenance_zh", "SYSTEM_MAINTENANCE_EN"}), false},
      {Json::array(), false},
      {Json(nullptr), false},
      {Json::array({"", "  ", nullptr}), false},
  };
  for (const auto& [signals, expected] : cases) EXPECT_EQ(pc_maintenance_detected(signals), expected) << signals.dump();
}

TEST(SafePageUrl, KeepsSchemeHostPortAndPathOnly) {
  const std::string long_path(300, 'p');
  const std::pair<Json, std::string> cases[] = {
      {Json("https://user:secret@Site.EXAMPLE:8443/a/b?token=1#frag"), "https://site.example:8443/a/b"},
      {Json("http://site.example"), "http://site.example/"},
      {Json("https://site.example:0/x"), "https://site.example/x"},
      {Json("https://site.example:443/x"), "https://site.example:443/x"},
      {Json("HTTPS://site.example/"), "https://site.example/"},
      {Json("about:blank"), "about:blank"},
      {Json("chrome-error://chromewebdata/"), "chrome-error:/"},
      {Json("ftp://site.example/file"), ""},
      {Json("javascript:alert(1)"), ""},
      {Json("site.example/path"), ""},
      {Json(""), ""},
      {Json(nullptr), ""},
      {Json("https://site.example:abc/"), ""},
      {Json("https://site.example:65536/"), ""},
      {Json("https://site.example/" + long_path + "?q=1"), ("https://site.example/" + long_path).substr(0, 240)},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(_pc_safe_page_url_value(value), expected) << value.dump();
  EXPECT_EQ(_pc_safe_page_url("https://site.example/" + long_path).size(), 240u);
  // 240 code points, not bytes.
  std::string chinese = "https://site.example/";
  for (int i = 0; i < 300; ++i) chinese += "路";
  EXPECT_EQ(qiv::text::length(_pc_safe_page_url(chinese)), 240u);
}

}  // namespace
}  // namespace qiv_pc_mobile_runner
