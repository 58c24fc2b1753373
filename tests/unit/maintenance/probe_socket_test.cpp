/*
 * Exercises the probe socket that sits between CDP callers and a fake browser on one session.
 * Paused fetches are answered inside recv, and refused writes are counted, logged and recorded.
 * Only the session's own events and the replies to its own commands reach the caller. Network and
 * Page events build per-document records, a redirect history and navigation counters, which
 * document_outcome then reads. A shared fake clock makes every timeout elapse in virtual time, so
 * waits cost no real seconds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/maintenance/probe_socket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "support/fake_browser_socket.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
using ::testing::HasSubstr;

// Every fabricated event carries this id, and the fixture binds the probe to it, so these events
// count as the probe's own session.
const char* kSession = "PROBE-SESSION";

// An empty network_id or frame_id leaves that key out entirely, which lets a test model a pause
// with no network or frame link (see the FETCH: key case).
Json paused(const std::string& request_id, Json request, const std::string& type = "Document",
            const std::string& network_id = "N1", const std::string& frame_id = "F1") {
  Json params = {{"requestId", request_id}, {"request", std::move(request)}, {"resourceType", type}};
  if (!network_id.empty()) params["networkId"] = network_id;
  if (!frame_id.empty()) params["frameId"] = frame_id;
  return {{"method", "Fetch.requestPaused"}, {"sessionId", kSession}, {"params", params}};
}

Json event(const std::string& method, Json params) {
  return {{"method", method}, {"sessionId", kSession}, {"params", std::move(params)}};
}

// The host comes from settings, so this request counts as same-origin to the probe; the body holds
// the write action the probe must refuse.
Json site_post(const std::string& body) {
  return {{"url", "https://" + qiv::settings::site_host() + "/transform.php"}, {"method", "POST"}, {"postData", body}};
}

// Members are initialised in declaration order: the clock exists before the fake browser that
// reads it, and the browser exists before the probe that wraps it.
class ProbeSocketTest : public ::testing::Test {
 protected:
  ScopedFakeClock time;
  FakeBrowserSocket browser{time.clock};
  r::_PCMaintenanceProbeSocket probe{browser, kSession};
};

// One refused XHR, then an empty queue: recv consumes the pause and times out. It must leave one
// count, one record, exactly one log line and one failRequest. With no frame tree or loader seen,
// is_main_document and loaderId log as UNKNOWN, and sequence=1 with navigation_sequence=0.
TEST_F(ProbeSocketTest, ARefusalIsCountedRecordedLoggedAndFailedInThatOrder) {
  browser.push(paused("I1", site_post("p=FT_bet&password=canary"), "XHR"));
  testing::internal::CaptureStdout();
  // recv never returns a paused request to the caller; it answers it and keeps waiting until the
  // queue is dry.
  EXPECT_THROW(probe.recv(), platform::WebSocketTimeout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(probe.blocked_writes, 1);
  ASSERT_EQ(probe.blocked_requests.size(), 1u);
  EXPECT_EQ(probe.blocked_requests[0]["reason"], "WRITE_POLICY_BLOCK");
  EXPECT_EQ(probe.blocked_requests[0]["path_class"], "TRANSFORM");
  EXPECT_EQ(probe.blocked_requests[0]["same_origin"], true);
  EXPECT_EQ(probe.blocked_requests[0]["is_main_document"], "UNKNOWN");
  EXPECT_EQ(out,
            "[PC维护探测] action=BLOCKED_REQUEST method=POST resourceType=XHR same_origin=True host=" +
                qiv::settings::site_host() +
                " path_class=TRANSFORM is_main_document=UNKNOWN frameId=F1 loaderId=UNKNOWN networkId=N1 "
                "fetch_request_id=I1 sequence=1 navigation_sequence=0 reason=WRITE_POLICY_BLOCK "
                "blocked_by_probe=True\n");
  // The POST body must not leak into the log, only the request's metadata.
  EXPECT_THAT(out, ::testing::Not(HasSubstr("canary")));
  ASSERT_EQ(browser.sent.size(), 1u);
  const Json& fail = browser.sent[0];
  EXPECT_EQ(fail["method"], "Fetch.failRequest");
  EXPECT_EQ(fail["sessionId"], kSession);
  EXPECT_EQ(fail["params"], Json({{"requestId", "I1"}, {"errorReason", "Aborted"}}));
  // The failRequest id sits in both sets, so its later reply is recognised as the probe's own and
  // swallowed rather than returned.
  const long long id = fail["id"];
  EXPECT_TRUE(probe.interceptor_ids.count(id));
  EXPECT_TRUE(probe.command_ids.count(id));
}

// A third-party script is let through unchanged: the continue carries only the request id, with no
// overrides.
TEST_F(ProbeSocketTest, AnAllowedRequestIsOnlyContinued) {
  browser.push(paused("I2", {{"url", "https://cdn.example.test/a.js"}}, "Script"));
  EXPECT_THROW(probe.recv(), platform::WebSocketTimeout);
  EXPECT_EQ(probe.blocked_writes, 0);
  EXPECT_TRUE(probe.blocked_requests.empty());
  ASSERT_EQ(browser.sent.size(), 1u);
  EXPECT_EQ(browser.sent[0]["method"], "Fetch.continueRequest");
  EXPECT_EQ(browser.sent[0]["params"], Json({{"requestId", "I2"}}));
}

TEST_F(ProbeSocketTest, RecvReturnsOnlyItsSessionsEventsAndItsOwnReplies) {
  // A paused request, the reply to the socket's answer (with an error), foreign traffic,
  // then one event of the session and the reply to a command sent through the socket.
  browser.push(paused("I3", {{"url", "https://x.test/"}}, "Image"));
  EXPECT_THROW(probe.recv(), platform::WebSocketTimeout);
  // The id of the continueRequest the probe sent for I3, used below to fake an error reply to that
  // answer.
  const long long answer = browser.sent.back()["id"];
  // A caller command with id 77, whose reply must be returned even though it arrives without a
  // session id.
  probe.send(Json({{"id", 77}, {"method", "Page.enable"}, {"params", Json::object()}}).dump());
  // An error reply to the probe's own answer is swallowed, but it is noted in interception_error.
  browser.push({{"id", answer}, {"error", {{"code", -32000}, {"message", "gone"}}}});
  browser.push({{"method", "Target.targetInfoChanged"}, {"params", Json::object()}});
  Json foreign = event("Page.loadEventFired", Json::object());
  foreign["sessionId"] = "OTHER";
  browser.push(foreign);
  browser.push({{"id", 55}, {"result", Json::object()}});
  browser.push(event("Page.loadEventFired", {{"timestamp", 1}}));
  browser.push({{"id", 77}, {"result", Json::object()}});  // the reply lacks the session id
  // Of the queued messages, the sessionless target event, the OTHER session's event and reply 55
  // (never sent by the probe) are all dropped; this session's event is the first to surface.
  EXPECT_EQ(Json::parse(probe.recv())["method"], "Page.loadEventFired");
  EXPECT_EQ(Json::parse(probe.recv())["id"], 77);
  EXPECT_EQ(probe.interception_error, "INTERCEPTION_FAILED");
  // Both id sets end empty, so an id leaves its set once its reply has been seen.
  EXPECT_TRUE(probe.command_ids.empty());
  EXPECT_TRUE(probe.interceptor_ids.empty());
}

// Fifty messages the probe drops cost no virtual time, and the whole recv still ends after 0.5 s,
// which matches receive_timeout().
TEST_F(ProbeSocketTest, RecvTimesOutAfterHalfAVirtualSecondOfForeignTraffic) {
  for (int i = 0; i < 50; ++i) browser.push({{"method", "Target.targetInfoChanged"}, {"params", Json::object()}});
  const double start = time.seconds();
  EXPECT_THROW(probe.recv(), platform::WebSocketTimeout);
  EXPECT_NEAR(time.seconds() - start, 0.5, 1e-9);
  EXPECT_EQ(probe.receive_timeout(), 0.5);
}

// A command without an id is rejected before anything reaches the browser. Any sessionId the
// caller supplies is replaced by the probe's own.
TEST_F(ProbeSocketTest, SendRefusesACommandWithoutIdAndAddsTheSession) {
  EXPECT_ANY_THROW(probe.send(R"({"method":"Page.enable"})"));
  EXPECT_TRUE(browser.sent.empty());
  probe.send(R"({"id":5,"method":"Page.enable","sessionId":"WRONG"})");
  EXPECT_EQ(browser.sent.at(0)["sessionId"], kSession);
  // Closing the probe does not close the browser socket it wraps.
  probe.close();
  EXPECT_TRUE(browser.is_open());
}

// cdp_call runs over the probe as if it were a plain socket. A refused logout arriving before the
// reply is handled inside the wait, and a later command with no handler still ends in CdpTimeout.
TEST_F(ProbeSocketTest, CdpCallDrivesTheProbeSessionUnchanged) {
  browser.on("Page.getFrameTree", [&](const Json& command) {
    // Paused requests arrive while the call waits; they are answered, never returned.
    const Json frame = {{"id", "F1"}, {"loaderId", "L1"}, {"url", "https://a.test/x?y"}};
    Json result = Json::object();
    result["frameTree"]["frame"] = frame;
    return std::vector<Json>{paused("I9", site_post("p=logout"), "XHR"), FakeBrowserSocket::reply(command, result)};
  });
  // Captures the refusal log line so it does not reach the test output.
  testing::internal::CaptureStdout();
  const Json tree = qiv_single_bet_test_v1_5::cdp_call(probe, "Page.getFrameTree", Json::object(), nullptr, 5.0);
  testing::internal::GetCapturedStdout();
  // The snapshot is frame id, loader id and the URL without its query; main_url_identity keeps the
  // full URL, query included.
  EXPECT_EQ(probe.observe_frame_tree(tree), Json::array({"F1", "L1", "https://a.test/x"}));
  EXPECT_EQ(probe.main_url_identity, "https://a.test/x?y");
  EXPECT_EQ(probe.blocked_writes, 1);
  EXPECT_EQ(browser.sent_of("Fetch.failRequest").size(), 1u);
  EXPECT_THROW(qiv_single_bet_test_v1_5::cdp_call(probe, "Page.enable", Json::object(), nullptr, 3.0),
               qiv_single_bet_test_v1_5::CdpTimeout);
}

// Two request events on R1 form a redirect, so the first hop moves to document_history, stored
// without its query. R2 first appears at responseReceived and gets sequence 0. A failure for an
// unknown id creates no record, yet all six events still advance event_sequence.
TEST_F(ProbeSocketTest, DocumentEventsBuildRecordsAndRedirectHistory) {
  browser.push(event("Network.requestWillBeSent",
                     {{"requestId", "R1"}, {"type", "Document"}, {"frameId", "F1"}, {"loaderId", "L1"},
                      {"request", {{"url", "https://a.test/p?secret=1"}}}, {"documentURL", "https://a.test/p"}}));
  browser.push(event("Network.requestWillBeSent",
                     {{"requestId", "R1"}, {"type", "Document"}, {"frameId", "F1"}, {"loaderId", "L1"},
                      {"request", {{"url", "https://a.test/q"}}}}));
  browser.push(event("Network.responseReceived", {{"requestId", "R2"}, {"type", "Document"}, {"response", {{"status", 200}}}}));
  browser.push(event("Network.loadingFailed", {{"requestId", "R1"}, {"errorText", "net::ERR_ABORTED"}, {"canceled", true}}));
  browser.push(event("Network.loadingFailed", {{"requestId", "NOPE"}, {"errorText", "x"}}));
  browser.push(event("Network.loadingFinished", {{"requestId", "R2"}}));
  for (int i = 0; i < 6; ++i) probe.recv();
  ASSERT_EQ(probe.document_history.size(), 1u);
  EXPECT_EQ(probe.document_history[0]["url"], "https://a.test/p");
  EXPECT_EQ(probe.document_history[0]["sequence"], 1);
  const Json& r1 = probe.documents["R1"];
  // Request events number documents 1, 2, … apart from event_sequence, so R1's second hop carries
  // 2.
  EXPECT_EQ(r1["sequence"], 2);
  EXPECT_EQ(r1["failed"], true);
  EXPECT_EQ(r1["error_text"], "net::ERR_ABORTED");
  EXPECT_EQ(r1["canceled"], true);
  const Json& r2 = probe.documents["R2"];
  EXPECT_EQ(r2["sequence"], 0);
  EXPECT_EQ(r2["status"], 200);
  EXPECT_EQ(r2["finished"], true);
  EXPECT_FALSE(probe.documents.contains("NOPE"));
  EXPECT_EQ(probe.event_sequence, 6);
}

// A refusal seen before its request event seeds a record. It is keyed by networkId, or by
// FETCH:<fetch id> when that is absent, and it starts at sequence 0. The later request event gives
// it a sequence but keeps the blocked flag.
TEST_F(ProbeSocketTest, ARefusalBeforeTheRequestEventSeedsTheRecord) {
  testing::internal::CaptureStdout();
  probe._intercept_request(paused("I1", site_post("p=login"), "Document", "R5", "F1")["params"]);
  probe._intercept_request(paused("I2", site_post("p=login"), "Document", "", "")["params"]);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(probe.documents["R5"]["sequence"], 0);
  EXPECT_EQ(probe.documents["R5"]["blocked_by_probe"], true);
  const Json& unnamed = probe.documents["FETCH:I2"];
  EXPECT_EQ(unnamed["request_id"], "");
  EXPECT_EQ(unnamed["network_id"], "");
  EXPECT_EQ(unnamed["fetch_request_id"], "I2");
  probe._observe("Network.requestWillBeSent", {{"requestId", "R5"}, {"type", "Document"}, {"frameId", "F1"}});
  EXPECT_EQ(probe.documents["R5"]["blocked_by_probe"], true);
  EXPECT_EQ(probe.documents["R5"]["sequence"], 1);
}

// Of the five frameNavigated events, the repeat of an unchanged frame and the id-less frame do not
// advance navigation_sequence. The frame without a parentId is main, and a child's loader never
// becomes the main loader.
TEST_F(ProbeSocketTest, FramesCountNewLoadersAndTheTopFrameIsMain) {
  probe._observe("Page.frameNavigated", {{"frame", {{"id", "F1"}, {"url", "https://a.test/"}}}});
  EXPECT_EQ(probe.navigation_sequence, 1);
  probe._observe("Page.frameNavigated", {{"frame", {{"id", "F1"}, {"url", "https://a.test/"}}}});
  EXPECT_EQ(probe.navigation_sequence, 1);
  probe._observe("Page.frameNavigated", {{"frame", {{"id", "F1"}, {"loaderId", "L2"}}}});
  probe._observe("Page.frameNavigated", {{"frame", {{"id", "C1"}, {"loaderId", "L9"}, {"parentId", "F1"}}}});
  probe._observe("Page.frameNavigated", {{"frame", {{"loaderId", "L9"}}}});
  EXPECT_EQ(probe.navigation_sequence, 3);
  EXPECT_EQ(probe.main_frame_id, "F1");
  EXPECT_EQ(probe.main_loader_id, "L2");
  EXPECT_EQ(probe.frames["C1"]["parent_id"], "F1");
  // A result without a frame tree or without a top id changes nothing.
  EXPECT_TRUE(probe.observe_frame_tree(Json::object()).is_null());
  EXPECT_TRUE(probe.observe_frame_tree({{"frameTree", {{"frame", {{"loaderId", "X"}}}}}}).is_null());
  EXPECT_EQ(probe.main_loader_id, "L2");
  // An empty frameId leaves main_frame_id as it was while the loader is still replaced.
  probe.record_navigation({{"frameId", ""}, {"loaderId", "L3"}});
  EXPECT_EQ(probe.main_frame_id, "F1");
  EXPECT_EQ(probe.main_loader_id, "L3");
}

// 140 hops on one request push 139 earlier hops (sequences 1–139). Capping at 128 drops the oldest
// 11, so the front is sequence 12.
TEST_F(ProbeSocketTest, HistoryKeepsTheLast128Hops) {
  for (int i = 0; i < 140; ++i)
    probe._observe("Network.requestWillBeSent",
                   {{"requestId", "R1"}, {"type", "Document"}, {"request", {{"url", "https://a.test/" + std::to_string(i)}}}});
  ASSERT_EQ(probe.document_history.size(), 128u);
  EXPECT_EQ(probe.document_history.front()["sequence"], 12);
  EXPECT_EQ(probe.document_history.back()["sequence"], 139);
}

// With F1/L1 current, a record's outcome depends on its frame, its loader, its sequence relative
// to the current loader's record and its failed state. MAIN_DOCUMENT_PENDING applies only to the
// live record in probe.documents, not to an equal copy. A probe refusal outranks every other
// outcome, even on a copy.
TEST_F(ProbeSocketTest, DocumentOutcomeFollowsItsRules) {
  auto request = [&](const std::string& id, const std::string& frame, const std::string& loader) {
    probe._observe("Network.requestWillBeSent",
                   {{"requestId", id}, {"type", "Document"}, {"frameId", frame}, {"loaderId", loader}});
  };
  auto fail = [&](const std::string& id, const std::string& text) {
    probe._observe("Network.loadingFailed", {{"requestId", id}, {"errorText", text}});
  };
  request("OLD", "F1", "L0");       // sequence 1
  fail("OLD", "net::ERR_ABORTED");
  request("CUR", "F1", "L1");       // sequence 2
  request("KID", "C1", "L5");       // sequence 3
  request("OLD2", "F1", "L0b");     // sequence 4, newer than the current loader's
  EXPECT_EQ(probe.document_outcome(probe.documents["CUR"], "F1", "L1"), "FINAL_MAIN_DOCUMENT");
  EXPECT_EQ(probe.document_outcome(probe.documents["KID"], "F1", "L1"), "CHILD_FRAME_DOCUMENT");
  EXPECT_EQ(probe.document_outcome(probe.documents["OLD2"], "F1", "L1"), "MAIN_DOCUMENT_PENDING");
  EXPECT_EQ(probe.document_outcome(probe.documents["OLD"], "F1", "L1"), "OLD_NAVIGATION_ABORTED");
  // A copy with the same values is not the live record.
  const Json copy = probe.documents["OLD2"];
  EXPECT_EQ(probe.document_outcome(copy, "F1", "L1"), "OLD_DOCUMENT");
  fail("OLD2", "net::ERR_FAILED");
  EXPECT_EQ(probe.document_outcome(probe.documents["OLD2"], "F1", "L1"), "FINAL_MAIN_DOCUMENT_FAILED");
  // With no record under the current loader the aborted old one is just a failed old one.
  EXPECT_EQ(probe.document_outcome(probe.documents["OLD"], "F1", "L9"), "OLD_DOCUMENT_FAILED");
  fail("KID", "x");
  EXPECT_EQ(probe.document_outcome(probe.documents["KID"], "F1", "L1"), "CHILD_FRAME_FAILED");
  fail("CUR", "x");
  EXPECT_EQ(probe.document_outcome(probe.documents["CUR"], "F1", "L1"), "FINAL_MAIN_DOCUMENT_FAILED");
  Json refused = probe.documents["CUR"];
  refused["blocked_by_probe"] = true;
  EXPECT_EQ(probe.document_outcome(refused, "F1", "L1"), "PROBE_BLOCKED_REQUEST");
}

// Spaces and slashes become underscores, while colons, dashes, dots and underscores survive. The
// escape byte, the bracket and the multi-byte character each give one underscore, and output is
// cut at 100 characters.
TEST(ProbeLogToken, KeepsOnlySafeCharacters) {
  EXPECT_EQ(r::_pc_probe_log_token(""), "UNKNOWN");
  EXPECT_EQ(r::_pc_probe_log_token(nullptr), "UNKNOWN");
  EXPECT_EQ(r::_pc_probe_log_token("a b/c:d-e.f_g"), "a_b_c:d-e.f_g");
  EXPECT_EQ(r::_pc_probe_log_token("\x1b[31m密"), "__31m_");
  EXPECT_EQ(r::_pc_probe_log_token(std::string(150, 'x')), std::string(100, 'x'));
}

}  // namespace
}  // namespace qiv::test
