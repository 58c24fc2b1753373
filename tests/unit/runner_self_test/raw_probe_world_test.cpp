// The simulated browser of the hidden-probe self-test, driven command by command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/raw_probe_world.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "util/json_bounded.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

class ProbeWorldTest : public ::testing::Test {
 protected:
  // Replaces any previous world and connection but not clock_ or id_, so virtual time and command
  // ids carry on across reopens within one test.
  void open(r::RawProbeWorldOptions options = {}) {
    world_ = std::make_unique<r::RawProbeWorld>(clock_, std::move(options));
    conn_ = world_->connect();
  }
  // Sends one command; returns its reply, collecting the events queued before it.
  Json call(const std::string& method, Json params = Json::object(), const std::string& session = "") {
    Json command{{"id", ++id_}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) command["sessionId"] = session;
    conn_->send_text(command.dump());
    // Messages without an id are events sent ahead of the reply and pile up in events_ until a
    // test clears it; when nothing arrives, receive_text's WebSocketTimeout ends the loop.
    for (;;) {
      Json message = *json::parse_bounded(conn_->receive_text());
      if (message.contains("id")) return message;
      events_.push_back(message);
    }
  }
  std::vector<std::string> event_methods() const {
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e["method"]);
    return out;
  }
  // Creates, attaches and navigates; the session id.
  std::string open_and_navigate(r::RawProbeWorldOptions options = {}) {
    open(std::move(options));
    // Sent without a session, so it goes to the browser level; its targetId is the one attached on
    // the next line.
    const std::string target = call("Target.createTarget", {{"url", "about:blank"}, {"hidden", true}, {"background", true}})
                                   ["result"]["targetId"];
    const std::string session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["result"]["sessionId"];
    call("Page.navigate", {{"url", r::QIV_URL()}}, session);
    return session;
  }
  // Each call is one frame-tree read; after navigation such reads step through the configured
  // observations.
  std::string tree_loader(const std::string& session) {
    return call("Page.getFrameTree", Json::object(), session)["result"]["frameTree"]["frame"]["loaderId"];
  }

  r::ProbeClock clock_;
  std::unique_ptr<r::RawProbeWorld> world_;
  std::unique_ptr<platform::WebSocket> conn_;
  std::vector<Json> events_;
  int id_ = 0;
};

TEST_F(ProbeWorldTest, ProtocolOffersHiddenOnlyWhenSupported) {
  for (bool supported : {true, false}) {
    r::ProbeClock clock;
    r::RawProbeWorld world(clock, {.supported = supported});
    // The check reads the first command of the first domain; with support off its parameter list
    // is empty.
    const Json params = world.protocol()["domains"][0]["commands"][0]["parameters"];
    EXPECT_EQ(params, supported ? Json::array({Json{{"name", "hidden"}}}) : Json::array());
  }
}

TEST_F(ProbeWorldTest, EmptyReceiveCostsVirtualTimeAndTimesOut) {
  open();
  EXPECT_THROW(conn_->receive_text(), platform::WebSocketTimeout);
  EXPECT_THROW(conn_->receive_text(), platform::WebSocketTimeout);
  // The two timeouts together move virtual time from 0 to 0.1 with no reply in between.
  EXPECT_DOUBLE_EQ(clock_.now, 0.1);
}

TEST_F(ProbeWorldTest, FrameTreeBeforeNavigationIsBlankAndCountsNothing) {
  open();
  call("Target.createTarget", {{"url", "about:blank"}, {"hidden", true}, {"background", true}});
  // An empty session sends the read to the browser level; before any navigation it reports BLANK
  // and advances neither tree_reads nor the observation index.
  EXPECT_EQ(tree_loader(""), "BLANK");
  EXPECT_EQ(world_->sockets[0]->tree_reads, 0);
  EXPECT_EQ(world_->sockets[0]->observation, 0u);
}

TEST_F(ProbeWorldTest, ObservationsServeTwoReadsEachAndTheLastServesTheRest) {
  const std::string session = open_and_navigate(
      {.observations = {{"L1", r::QIV_URL(), std::nullopt}, {"L2", r::QIV_URL(), std::nullopt}, {"L3", r::QIV_URL(), std::nullopt}}});
  std::vector<std::string> loaders;
  // Seven reads over three observations: reads 1 to 6 take two per observation, L1 L1 L2 L2 L3 L3,
  // and the seventh repeats the last, L3.
  for (int i = 0; i < 7; ++i) loaders.push_back(tree_loader(session));
  EXPECT_EQ(loaders, (std::vector<std::string>{"L1", "L1", "L2", "L2", "L3", "L3", "L3"}));
}

TEST_F(ProbeWorldTest, ALoaderProducesItsMainDocumentOncePerSocket) {
  const std::string q = r::QIV_URL();
  const std::string session = open_and_navigate(
      {.observations = {{"LOADER_NEW", q + "?landing=A", std::nullopt}, {"LOADER_NEW", q + "?landing=B", std::nullopt}}});
  // Reads 1 and 2 see landing A, reads 3 and 4 landing B; both share LOADER_NEW, so only one
  // frameNavigated event is queued.
  for (int i = 0; i < 4; ++i) tree_loader(session);
  const auto methods = event_methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Page.frameNavigated"), 1);
  // This fifth read, past the end of the list, repeats the last observation's URL.
  EXPECT_EQ(call("Page.getFrameTree", Json::object(), session)["result"]["frameTree"]["frame"]["url"], q + "?landing=B");
}

TEST_F(ProbeWorldTest, NavigationEndsTheOldDocumentByScenario) {
  // An unrecognised scenario such as anything falls back to the aborted form.
  for (const auto& [scenario, error] :
       {std::pair{"old_abort", "net::ERR_ABORTED"}, std::pair{"old_reset", "net::ERR_CONNECTION_RESET"},
        std::pair{"anything", "net::ERR_ABORTED"}}) {
    events_.clear();
    open_and_navigate({.scenario = scenario});
    // Navigating ends the old document before its reply; ASSERT keeps events_[1] from being read
    // when fewer than two events came.
    ASSERT_EQ(event_methods(), (std::vector<std::string>{"Network.requestWillBeSent", "Network.loadingFailed"}));
    EXPECT_EQ(events_[1]["params"]["errorText"], error);
    EXPECT_EQ(events_[1]["params"]["canceled"], std::string(error) == "net::ERR_ABORTED");
  }
}

TEST_F(ProbeWorldTest, HeldWritesCountOnlyWhenLetThroughAndUnknownIdsFail) {
  const std::string session = open_and_navigate({.scenario = "blocked_child"});
  // One tree read in blocked_child queues two paused requests: the login post first, then the one
  // whose release counts as a bet.
  tree_loader(session);
  std::vector<Json> paused;
  for (const auto& e : events_)
    if (e["method"] == "Fetch.requestPaused") paused.push_back(e["params"]);
  ASSERT_EQ(paused.size(), 2u);
  EXPECT_EQ(paused[0]["request"]["postData"], "p=login&token=" + r::probe_canary());
  EXPECT_EQ(r::probe_canary().size(), 18u);
  // Failing the held login counts nothing and does not prevent letting it through later.
  call("Fetch.failRequest", {{"requestId", paused[0]["requestId"]}, {"errorReason", "Aborted"}}, session);
  EXPECT_EQ(world_->login_submit_count, 0);
  call("Fetch.continueRequest", {{"requestId", paused[1]["requestId"]}}, session);
  EXPECT_EQ(world_->bet_submit_count, 1);
  call("Fetch.continueRequest", {{"requestId", paused[0]["requestId"]}}, session);
  EXPECT_EQ(world_->login_submit_count, 1);
  // An id that was never paused surfaces as std::out_of_range through call.
  EXPECT_THROW(call("Fetch.continueRequest", {{"requestId", "FETCH_NEVER"}}, session), std::out_of_range);
  // Failing a request that has already been let through is a check failure, not an unknown id.
  EXPECT_THROW(call("Fetch.failRequest", {{"requestId", paused[0]["requestId"]}, {"errorReason", "Failed"}}, session),
               r::SmokeCheckFailed);
}

TEST_F(ProbeWorldTest, CloseVariantsAndTheTargetList) {
  auto listed = [&](const std::string& id) {
    // Each lookup is a browser-level Target.getTargets command, so it also collects queued events
    // through call.
    const Json reply = call("Target.getTargets");
    for (const auto& info : reply["result"]["targetInfos"])
      if (info["targetId"] == id) return true;
    return false;
  };
  // Accepted close with a delay: listed until the clock has moved on by it.
  open_and_navigate({.close_delay = 1.0});
  EXPECT_EQ(call("Target.closeTarget", {{"targetId", "OWNED_1"}})["result"], Json({{"success", true}}));
  EXPECT_TRUE(listed("OWNED_1"));
  // Advancing the virtual clock by the one-second delay is what takes OWNED_1 off the list.
  clock_.sleep(1.0);
  EXPECT_FALSE(listed("OWNED_1"));
  EXPECT_TRUE(listed("MAIN_SMOKE"));
  // Not found: error and an empty result, gone at once.
  open_and_navigate({.close_not_found = true});
  const Json reply = call("Target.closeTarget", {{"targetId", "OWNED_1"}});
  EXPECT_EQ(reply["error"]["message"], "No target with given id found");
  // The error reply still carries an empty result object beside the error.
  EXPECT_EQ(reply["result"], Json::object());
  EXPECT_FALSE(listed("OWNED_1"));
  // Never: success false, stays.
  open_and_navigate({.close_never = true});
  EXPECT_EQ(call("Target.closeTarget", {{"targetId", "OWNED_1"}})["result"], Json({{"success", false}}));
  clock_.sleep(10);
  EXPECT_TRUE(listed("OWNED_1"));
  // The never-closing target is counted once as a leak.
  EXPECT_EQ(world_->target_leaks(), 1);
  // Only the socket's own target may be closed.
  EXPECT_THROW(call("Target.closeTarget", {{"targetId", "MAIN_SMOKE"}}), r::SmokeCheckFailed);
}

TEST_F(ProbeWorldTest, ChallengeFlagIsNotAPageEvidenceRead) {
  const std::string session = open_and_navigate({.scenario = "challenge"});
  const Json flag = call("Runtime.evaluate", {{"expression", "({challengeVisible: x})"}}, session);
  EXPECT_EQ(flag["result"]["result"]["value"], Json({{"challengeVisible", true}, {"bootstrapVisible", false}}));
  // The challenge-flag evaluation leaves the socket's DOM observation count at 0.
  EXPECT_EQ(world_->sockets[0]->dom_observations, 0);
  const Json top = call("Runtime.evaluate", {{"expression", "evidence()"}}, session)["result"]["result"]["value"];
  EXPECT_EQ(top["title"], "Just a moment...");
  // The evidence() read is the one that counts, shown here through the world-wide total.
  EXPECT_EQ(world_->dom_observations(), 1);
}

}  // namespace
}  // namespace qiv::test
