// Folding network events into the tracker, the flat diagnostic record and the
// diagnostics line printed only when it changes.
#include <gtest/gtest.h>

#include "page_state_fixture.hpp"
#include "qiv_pc_mobile_runner/page_state/network_diagnostics.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// A CDP Network.requestWillBeSent event carrying the request id, URL, resource type and frame id,
// with the frame defaulting to F1.
Json sent(const std::string& id, const std::string& url, const std::string& type, const std::string& frame = "F1") {
  return Json{{"method", "Network.requestWillBeSent"},
              {"params", {{"requestId", id}, {"request", {{"url", url}}}, {"type", type}, {"frameId", frame}}}};
}
// A Network.loadingFailed event. The type is added only when given, so a case can have the failure
// supply the type that the request lacked.
Json failed(const std::string& id, const std::string& error, const std::string& type = "") {
  Json params = {{"requestId", id}, {"errorText", error}};
  if (!type.empty()) params["type"] = type;
  return Json{{"method", "Network.loadingFailed"}, {"params", params}};
}

class NetworkFacts : public PageStateTest {
 protected:
  // Folds the messages into the fixture's own tracker, so state carries over between calls in one
  // test.
  void fold(const std::vector<Json>& messages) { r::_pc_collect_login_network_diagnostics(messages, tracker_); }
  std::string site(const std::string& path = "") const { return r::QIV_URL() + path; }
  r::PCLoginPageTracker tracker_;
};

TEST_F(NetworkFacts, WhichLoadFailuresMarkThePage) {
  struct Case {
    const char* what;
    std::vector<Json> messages;
    bool failure;
    std::string text;
  };
  // Site documents, login-named requests and connection errors mark the page. A plain site script,
  // an image, an unknown request id and an off-site abort do not. The lower-case timed-out text
  // still counts. With no error text, the event's method name is stored instead.
  const Case cases[] = {
      {"site document aborted", {sent("1", site("?a=1"), "Document"), failed("1", "net::ERR_ABORTED")}, true,
       "net::ERR_ABORTED"},
      {"non-login script of the site", {sent("1", site("js/app.js"), "Script"), failed("1", "net::ERR_ABORTED")},
       false, ""},
      {"login XHR off the site with a reset",
       {sent("1", "https://cdn.example/LOGIN/check", "XHR"), failed("1", "net::ERR_CONNECTION_RESET")}, true,
       "net::ERR_CONNECTION_RESET"},
      {"failure of a request never seen", {failed("9", "net::ERR_CONNECTION_RESET", "XHR")}, false, ""},
      {"document off the site, no connection error",
       {sent("1", "https://other.example/", "Document"), failed("1", "net::ERR_ABORTED")}, false, ""},
      {"document off the site, timed out",
       {sent("1", "https://other.example/", "Document"), failed("1", "net::err_timed_out")}, true,
       "net::err_timed_out"},
      {"no error text", {sent("1", site(), "Document"), failed("1", "")}, true, "Network.loadingFailed"},
      {"type given by the failure itself", {sent("1", site("signin.css"), ""), failed("1", "x", "Stylesheet")}, true,
       "x"},
      {"image of the site", {sent("1", site("login.png"), "Image"), failed("1", "net::ERR_FAILED")}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tracker per case, so no earlier request id leaks into the next case.
    tracker_ = r::PCLoginPageTracker();
    fold(c.messages);
    EXPECT_EQ(tracker_.network_failure, c.failure);
    EXPECT_EQ(tracker_.network_error_text, c.text);
  }
}

TEST_F(NetworkFacts, EachEventCountsOnce) {
  // A PendingEventQueue is accepted as well as a vector of messages.
  qiv_single_bet_test_v1_5::PendingEventQueue queue = {sent("1", site(), "Document")};
  r::_pc_collect_login_network_diagnostics(queue, tracker_);
  fold({failed("1", "net::ERR_ABORTED")});
  ASSERT_TRUE(tracker_.network_failure);
  // Request 1 is already seen, so rereading its start event does not reset the failure recorded
  // after it.
  r::_pc_collect_login_network_diagnostics(queue, tracker_);  // the old request does not clear it
  EXPECT_TRUE(tracker_.network_failure);
  EXPECT_EQ(queue.size(), 1u);  // read only

  // A new site document starts a fresh page load: the failure and its text are cleared, and the
  // request is stored with its URL, type and frame.
  fold({sent("2", site(), "Document")});  // a new site document starts over
  EXPECT_FALSE(tracker_.network_failure);
  EXPECT_EQ(tracker_.network_error_text, "");
  EXPECT_EQ(tracker_.network_requests["2"],
            (Json{{"url", site()}, {"type", "Document"}, {"frame_id", "F1"}}));

  const std::size_t seen = tracker_.network_seen.size();
  // An event with no request id, a string and an array are all skipped without being marked as
  // seen.
  fold({Json{{"method", "Network.requestWillBeSent"}, {"params", {{"request", {{"url", site()}}}}}}, Json("x"),
        Json::array()});
  EXPECT_EQ(tracker_.network_seen.size(), seen);
}

TEST_F(NetworkFacts, StoredTextsAreCutAndUrlsMadeSafe) {
  fold({sent("1", site("login?user=me&pw=secret#x"), "Document"), failed("1", std::string(300, 'e'))});
  // The query and the fragment, where the credentials sit, are stripped from the stored URL.
  EXPECT_EQ(tracker_.network_requests["1"]["url"], site("login"));
  // The 300-character error text is cut to 160 characters.
  EXPECT_EQ(tracker_.network_error_text, std::string(160, 'e'));
}

TEST_F(NetworkFacts, MemoryIsBounded) {
  std::vector<Json> many;
  for (int i = 0; i < 257; ++i) many.push_back(sent(std::to_string(i), site("r" + std::to_string(i)), "Script"));
  fold(many);
  // Of 257 requests only the newest 128 are kept, 257 − 128 leaving ids 129 to 256.
  ASSERT_EQ(tracker_.network_requests.size(), 128u);
  EXPECT_EQ(tracker_.network_requests.begin().key(), "129");
  // All 257 ids are still marked seen after the first fold.
  EXPECT_EQ(tracker_.network_seen.size(), 257u);

  std::vector<Json> more;
  for (int i = 257; i < 513; ++i) more.push_back(failed(std::to_string(i), "x"));
  // After 256 more failures, the seen set holds 256 ids.
  fold(more);
  EXPECT_EQ(tracker_.network_seen.size(), 256u);
}

// A page snapshot with three frame entries: a readable one with a query, a non-object that must be
// skipped, and an unreadable data URL.
Json snapshot() {
  return Json{{"readyState", "interactive"},
              {"login", {{"user", true}, {"password", true}, {"submit", true}}},
              {"loginButtonHitTest", true},
              {"loadingOverlayVisible", false},
              {"frameDetails", Json::array({Json{{"readable", true}, {"url", "https://site.example/f?t=1"},
                                                 {"readyState", "complete"}},
                                            Json("skipped"),
                                            Json{{"readable", false}, {"url", "data:text/html,x"}, {"readyState", ""}}})}};
}

TEST_F(NetworkFacts, DiagnosticRecordOfASnapshot) {
  tracker_.network_failure = true;
  tracker_.network_error_text = "net::ERR_ABORTED";
  const Json record = r::_pc_login_page_diagnostics(snapshot(), tracker_);
  // Comparing dumps checks the key order as well as the values.
  EXPECT_EQ(record.dump(),
            Json({{"login_page_ready_state", "interactive"},
                  {"login_frame_count", 2},
                  {"login_frame_urls", Json::array({"https://site.example/f", "UNKNOWN"})},
                  {"login_frame_ready_state", Json::array({"complete", "UNKNOWN"})},
                  {"login_input_found", true},
                  {"password_input_found", true},
                  {"login_button_found", true},
                  {"login_button_hittest", true},
                  {"loading_overlay_visible", false},
                  {"network_failure", true},
                  {"network_error_text", "net::ERR_ABORTED"}})
                .dump());
  // An empty snapshot and a fresh tracker fall back to UNKNOWN and empty lists.
  const Json empty = r::_pc_login_page_diagnostics(Json::object(), r::PCLoginPageTracker());
  EXPECT_EQ(empty["login_page_ready_state"], "UNKNOWN");
  EXPECT_EQ(empty["login_frame_urls"], Json::array());

  // The record's values override same-named keys, so network_failure 1 becomes true. The state key
  // is kept, giving 11 record keys plus state, 12 in all.
  const Json merged = r::_pc_with_login_page_diagnostics(Json{{"state", "LOGIN_PAGE_READY"}, {"network_failure", 1}},
                                                         record);
  EXPECT_EQ(merged["state"], "LOGIN_PAGE_READY");
  EXPECT_EQ(merged["network_failure"], true);
  EXPECT_EQ(merged.size(), 12u);
}

class DiagnosticsLine : public PageStateTest {
 protected:
  // Returns whatever the one logging call printed to stdout.
  std::string logged(const Json& details, const std::string& action = "NONE") {
    testing::internal::CaptureStdout();
    r::_pc_log_login_page_diagnostics(details, action);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(DiagnosticsLine, PrintedOnlyOnChange) {
  bind("T1");
  r::PCLoginPageTracker facts;
  facts.network_failure = true;
  facts.network_error_text = "net::ERR_ABORTED\n继续AUTO";
  Json details = r::_pc_with_login_page_diagnostics(Json{{"state", "LOGIN_PAGE_BROKEN"}},
                                                     r::_pc_login_page_diagnostics(snapshot(), facts));
  details["login_frame_urls"] = Json::array({"https://site.example/路径", "UNKNOWN"});
  // Booleans print as True/False and lists as quoted items joined by ", ", with non-ASCII kept as
  // written. The newline in the error text becomes a space, and a space also separates 继续 from
  // AUTO.
  const std::string line =
      "[PC登录页诊断] LOGIN_PAGE_READY_STATE=interactive；LOGIN_FRAME_COUNT=2"
      "；LOGIN_FRAME_URLS=[\"https://site.example/路径\", \"UNKNOWN\"]"
      "；LOGIN_FRAME_READY_STATE=[\"complete\", \"UNKNOWN\"]"
      "；LOGIN_INPUT_FOUND=True；PASSWORD_INPUT_FOUND=True；LOGIN_BUTTON_FOUND=True；LOGIN_BUTTON_HITTEST=True"
      "；LOADING_OVERLAY_VISIBLE=False；NETWORK_FAILURE=True；NETWORK_ERROR_TEXT=net::ERR_ABORTED 继续 AUTO"
      "；LOGIN_PAGE_STATE=LOGIN_PAGE_BROKEN；RECOVERY_ACTION=RELOAD。\n";
  EXPECT_EQ(logged(details, "RELOAD"), line);
  // The same details with the same action print nothing the second time.
  EXPECT_EQ(logged(details, "RELOAD"), "");
  details["login_frame_count"] = 5;
  // The frame count is not part of the change check, so changing it alone prints nothing.
  EXPECT_EQ(logged(details, "RELOAD"), "");  // the count alone is no change
  EXPECT_NE(logged(details, "NONE"), "");
  // The empty action equals the NONE printed just before, so nothing is printed.
  EXPECT_EQ(logged(details, ""), "");  // an empty action reads as NONE
}

TEST_F(DiagnosticsLine, EmptyValues) {
  const Json details = {{"state", ""}, {"login_frame_urls", Json::array()}};
  // Missing fields take their defaults, the empty error text prints as "-", and the empty state
  // prints as UNKNOWN.
  EXPECT_EQ(logged(details, ""),
            "[PC登录页诊断] LOGIN_PAGE_READY_STATE=UNKNOWN；LOGIN_FRAME_COUNT=0；LOGIN_FRAME_URLS=[]"
            "；LOGIN_FRAME_READY_STATE=[]；LOGIN_INPUT_FOUND=False；PASSWORD_INPUT_FOUND=False"
            "；LOGIN_BUTTON_FOUND=False；LOGIN_BUTTON_HITTEST=False；LOADING_OVERLAY_VISIBLE=False"
            "；NETWORK_FAILURE=False；NETWORK_ERROR_TEXT=-；LOGIN_PAGE_STATE=UNKNOWN；RECOVERY_ACTION=NONE。\n");
  // A value that is not a record prints nothing.
  EXPECT_EQ(logged(Json("no record")), "");
}

TEST_F(DiagnosticsLine, ReleaseOfTheLatchPrintsTheSameLineAgain) {
  const Json details = {{"state", "LOGIN_PAGE_READY"}};
  ASSERT_NE(logged(details), "");
  testing::internal::CaptureStdout();
  // Entering and leaving website maintenance clears the memory of the last line. The output of
  // these calls is captured only so that it can be discarded.
  auto tracker = r::_pc_enter_website_maintenance(nullptr, Json::object());
  r::_pc_exit_website_maintenance(*tracker);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(logged(details), "");
}

}  // namespace
}  // namespace qiv::test
