// The login submission on real Chromium against the simulator's login screen: the
// outcome rows, the evidence of the site's login request, and that neither the
// password nor the request body is kept or shown.
#include <gmock/gmock.h>

#include "login_page_fixture.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_mobile_runner/login/kick_notice.hpp"
#include "qiv_pc_mobile_runner/login/login_slots.hpp"
#include "qiv_pc_mobile_runner/login/login_submission.hpp"
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace qc = qiv_credentials;

// The page evidence the submission reads, measured in the page for these tests.
Json login_fields_shown(platform::WebSocket& ws, r::PendingEventQueue* pending) {
  // Reports whether #usr and #pwd are rendered at all: an element with display:none has no client
  // rects.
  return r::_pc_eval(ws, pending,
                     "(function(){function shown(id){var e=document.getElementById(id);"
                     "return !!(e&&e.getClientRects().length);}"
                     "return {login:{user:shown('usr'),password:shown('pwd')}};})()");
}

class LoginSubmission : public LoginPageTest {
 protected:
  void SetUp() override {
    LoginPageTest::SetUp();
    // Clearing the queue keeps events from set-up or earlier tests from being taken as evidence
    // for this test's submission.
    qc::save_credentials(kUser, kPassword);
    pending()->clear();
  }
  Json submit() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Json row = r::pc_try_submit_login(ws(), pending());
    printed_ = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    // The password must appear neither in anything printed nor in the row. The username may be
    // printed, but must not appear in the row.
    EXPECT_THAT(printed_ + row.dump(), ::testing::Not(::testing::HasSubstr(kPassword)));
    EXPECT_THAT(row.dump(), ::testing::Not(::testing::HasSubstr(kUser)));
    return row;
  }
  // The login requests the site received, waiting up to 3 s for `expected` (the page
  // sends them asynchronously).
  long long login_requests(long long expected = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    long long n = 0;
    do {
      n = sim().control_get("/state")["login_requests"].get<long long>();
      if (n >= expected && expected > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (expected > 0 && std::chrono::steady_clock::now() < deadline);
    return n;
  }
  // No queued event carries a login request's body.
  void expect_no_post_data_queued() {
    for (const Json& m : *pending()) {
      // Messages without params skip the post-data check but still go through the password check
      // below.
      const Json* request = m.contains("params") ? &m["params"] : nullptr;
      if (request && request->contains("request")) {
        // A queued request to transform_nl.php must not carry postData. Requests to other URLs
        // may.
        EXPECT_FALSE((*request)["request"].contains("postData") &&
                     (*request)["request"].value("url", "").find("transform_nl.php") != std::string::npos)
            << m.dump();
      }
      EXPECT_THAT(m.dump(), ::testing::Not(::testing::HasSubstr(kPassword))) << m.dump().substr(0, 300);
    }
  }
  // The full row of an attempt that reached the click. It has eleven keys; false with a null
  // evidence describes a click after which no request was seen.
  Json row14(bool submitted, const Json& evidence, const std::string& method) {
    return Json{{"loginPage", true},        {"ready", true},          {"clickDispatched", true},
                {"submitted", submitted},   {"submitEvidence", evidence}, {"source", "pc-deep-dom"},
                {"userFound", true},        {"passwordFound", true},  {"userFilled", true},
                {"passwordFilled", true},   {"submitMethod", method}};
  }
  static Json refused(Json extra) {
    // The four keys of a row that stopped before submitting. Keys in extra are added or overwrite
    // these.
    Json row{{"loginPage", true}, {"ready", false}, {"submitted", false}, {"source", "pc-deep-dom"}};
    for (auto& [k, v] : extra.items()) row[k] = v;
    return row;
  }

  static constexpr const char* kUser = "user01";
  static constexpr const char* kPassword = "pw-Secret-77";
  // By default no hard login error is reported, so the submission's outcome rests on the page
  // alone. RowsBeforeTheSubmit installs a reporting probe locally.
  ScopedHook<r::PageEvidenceFn> hard_{r::login_slots().pc_hard_login_error_details,
                                      [](auto&, auto*) { return Json{{"hard", false}}; }};
  // The top-page evidence is measured in the page by login_fields_shown instead of the runner's
  // own probe.
  ScopedHook<r::PageEvidenceFn> top_{r::login_slots().pc_top_page_evidence, login_fields_shown};
  std::string printed_;
};

TEST_F(LoginSubmission, ClickSendsTheLoginAndTheRequestIsTheEvidence) {
  login_screen({{"script_login", true}, {"account", {{"username", kUser}, {"password", kPassword}}}});
  EXPECT_EQ(submit(), row14(true, "verified QIV login Network request", "deep-dom-click"));
  EXPECT_EQ(login_requests(1), 1);
  expect_no_post_data_queued();
  EXPECT_EQ(sim().control_get("/state")["logged_in"], true);
}

TEST_F(LoginSubmission, WithoutAButtonFoundEnterInThePasswordFieldLogsIn) {
  // With the button labelled "进入" no login button is found, so the submission presses Enter in the
  // password field instead.
  login_screen({{"script_login", true}, {"button_text", "进入"},
                {"account", {{"username", kUser}, {"password", kPassword}}}});
  EXPECT_EQ(submit(), row14(true, "verified QIV login Network request", "password-enter"));
  EXPECT_EQ(login_requests(1), 1);
  expect_no_post_data_queued();
  EXPECT_EQ(sim().control_get("/state")["logged_in"], true);
}

TEST_F(LoginSubmission, FormInAShadowRootIsFoundButItsButtonIsNoProvenTarget) {
  login_screen({{"script_login", true}, {"in_shadow", true}});
  const Json controls = r::login_slots().pc_deep_login_controls.get()(ws(), pending());
  EXPECT_EQ(controls["state"], "VISIBLE");
  EXPECT_EQ(controls["username"]["id"], "usr");
  EXPECT_EQ(controls["login_button"]["text"], "登录");
  // The forced-logout probe looks for #btn_login in the top document only.
  EXPECT_EQ(submit(), refused({{"probeError", "登录按钮当前被遮挡或不是真实命中目标"},
                               {"userInputScan", "NOT_RUN"}, {"passwordInputScan", "NOT_RUN"}}));
  // The refusal happened before anything reached the site.
  EXPECT_EQ(login_requests(), 0);
}

TEST_F(LoginSubmission, WrongAccountIsStillASubmitAndTheSiteSaysWhy) {
  login_screen({{"script_login", true}, {"error_text", "账号或密码错误"}});
  EXPECT_EQ(submit(), row14(true, "verified QIV login Network request", "deep-dom-click"));
  EXPECT_EQ(sim().control_get("/state")["logged_in"], false);
  // Gives the page time to show the site's error text after the rejected login.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(eval("document.getElementById('login_error').textContent"), "账号或密码错误");
}

TEST_F(LoginSubmission, NoticeOrCoveredButtonRefusesBeforeTyping) {
  login_screen({{"script_login", true}, {"kick", true}});
  EXPECT_EQ(submit(), refused({{"kickAckRequired", true}, {"userInputScan", "NOT_RUN"},
                               {"passwordInputScan", "NOT_RUN"}}));
  // The empty field proves the refusal came before anything was typed.
  EXPECT_EQ(eval("document.getElementById('usr').value"), "");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(r::pc_acknowledge_kick(ws(), pending()));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr("[PC登录状态] 踢线确认遮罩已消失，#btn_login 已成为真实可点击目标。"));

  const Json covered = refused({{"probeError", "登录按钮当前被遮挡或不是真实命中目标"},
                                {"userInputScan", "NOT_RUN"}, {"passwordInputScan", "NOT_RUN"}});
  // A notice without "on", a notice without the wording, and a plain cover all refuse with the
  // covered-button error. These match the notices the kick test finds not proven but blocking.
  for (const Json& switches : {Json{{"kick", true}, {"kick_on", false}}, Json{{"kick", true}, {"kick_text", false}},
                               Json{{"login_cover", true}}}) {
    SCOPED_TRACE(switches.dump());
    Json s = switches;
    s["script_login"] = true;
    login_screen(s);
    EXPECT_EQ(submit(), covered);
  }
  EXPECT_EQ(login_requests(), 0);
}

TEST_F(LoginSubmission, RowsBeforeTheSubmit) {
  // A field the page empties again: not filled, nothing sent.
  login_screen({{"script_login", true}, {"clear_usr", true}});
  // Gives the page a moment before the submission is attempted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(submit(), refused({{"userFound", true}, {"passwordFound", true}, {"userFilled", false},
                               {"passwordFilled", true}}));
  // No password input anywhere.
  sim().control_post("/state", Json{{"login_form", {{"password", false}}}});
  login_screen({{"script_login", true}});
  const Json row = submit();
  EXPECT_EQ(row["probeError"], "未取得可验证的真实输入节点；坐标推算已禁用");
  EXPECT_EQ(row["userFound"], true);
  EXPECT_EQ(row["passwordFound"], false);
  // login_form is not reset by TearDown, so the password input is restored here for the steps
  // below and for later tests.
  sim().control_post("/state", Json{{"login_form", {{"password", true}}}});
  // No stored account, then the hard-login probe.
  qc::clear_credentials();
  login_screen({{"script_login", true}});
  EXPECT_EQ(submit(), refused({{"hardLoginError", "CREDENTIALS_MISSING"}, {"userInputScan", "NOT_RUN"},
                               {"passwordInputScan", "NOT_RUN"}}));
  // Credentials are still cleared here, yet the row reports UNKNOWN. A hard error with a null
  // category is thus reported ahead of the missing account.
  ScopedHook<r::PageEvidenceFn> hard(r::login_slots().pc_hard_login_error_details,
                                     [](auto&, auto*) { return Json{{"hard", true}, {"category", nullptr}}; });
  EXPECT_EQ(submit(), refused({{"hardLoginError", "UNKNOWN"}, {"userInputScan", "NOT_RUN"},
                               {"passwordInputScan", "NOT_RUN"}}));
  EXPECT_EQ(login_requests(), 0);
}

TEST_F(LoginSubmission, AnEarlierAttemptsRequestIsNoEvidence) {
  // The first attempt (a wrong account) sends its request; the wait hands it back.
  login_screen({{"script_login", true}});
  EXPECT_EQ(submit()["submitEvidence"], "verified QIV login Network request");
  bool queued = false;
  // The first attempt's request event is left in the pending queue, which is what the second
  // attempt must ignore.
  for (const Json& m : *pending()) queued = queued || r::_pc_is_login_request_event(m);
  ASSERT_TRUE(queued);
  // The second click sends nothing: the queued request does not count.
  login_screen({{"script_login", true}, {"sends_nothing", true}});
  EXPECT_EQ(submit(), row14(false, nullptr, "deep-dom-click"));
  // The site still counts one request, so the second click really sent nothing.
  EXPECT_EQ(login_requests(1), 1);
}

TEST(LoginRequestEvent, OnlyTheSitesLoginPostCounts) {
  const std::string host = settings::site_host();
  auto event = [](const std::string& url, const std::string& method = "post") {
    return Json{{"method", "Network.requestWillBeSent"},
                {"params", {{"requestId", "1"}, {"request", {{"url", url}, {"method", method}}}}}};
  };
  struct Case {
    Json message;
    bool login;
  };
  // Only a POST over https to the exact site host counts; a lower-case "post" passes but "GET"
  // does not. An explicit :443 and a leading path are allowed. The query needs a ver parameter,
  // which may be empty or lack "=". Other events and non-objects never count.
  const Case cases[] = {
      {event("https://" + host + "/transform_nl.php?ver=1"), true},
      {event("https://" + host + ":443/app/transform_nl.php?ver="), true},
      {event("https://" + host + "/transform_nl.php?ver"), true},
      {event("https://" + host + "/transform_nl.php?v=1"), false},
      {event("https://" + host + "/transform_nl.php?ver=1", "GET"), false},
      {event("http://" + host + "/transform_nl.php?ver=1"), false},
      {event("https://m." + host + "/transform_nl.php?ver=1"), false},
      {event("https://" + host + "/transform.php?ver=1"), false},
      {Json{{"method", "Network.responseReceived"}}, false},
      {Json("text"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(r::_pc_is_login_request_event(c.message), c.login) << c.message.dump();
}

}  // namespace
}  // namespace qiv::test
