// The pending-event queue rules and cdp_call on a scripted socket.
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

#include "fake_socket.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::test::FakeSocket;

// Events carry a method and params.n, and replies carry an id and result.n but no method. The n
// value lets a test follow each message's position.
Json event(const std::string& method, int n = 0) { return Json{{"method", method}, {"params", {{"n", n}}}}; }
Json reply(long long id, int n = 0) { return Json{{"id", id}, {"result", {{"n", n}}}}; }

// All 12 discarded methods, and any message that is not a JSON object, are refused with false and
// leave the queue empty.
TEST(PendingQueue, DiscardedAndNonObjectMessagesAreNeverStored) {
  PendingEventQueue q;
  ASSERT_EQ(PENDING_DISCARD_METHODS().size(), 12u);
  for (const auto& m : PENDING_DISCARD_METHODS()) EXPECT_FALSE(retain_pending_message(q, event(m))) << m;
  for (const Json& odd : {Json::array({1, 2}), Json("text"), Json(5), Json()})
    EXPECT_FALSE(retain_pending_message(q, odd)) << odd.dump();
  EXPECT_TRUE(q.empty());
  // Names are compared exactly.
  EXPECT_TRUE(retain_pending_message(q, event("network.responseReceived")));
  EXPECT_TRUE(retain_pending_message(q, event("Network.responseReceived ")));
  EXPECT_TRUE(retain_pending_message(q, Json{{"method", 7}}));
  EXPECT_EQ(q.size(), 3u);
}

// A full queue of 512 messages holds only protected events except at most one. Inserting one more
// removes that unprotected message, a method-less reply counting as unprotected, or the oldest
// message when all are protected.
TEST(PendingQueue, EvictionSparesProtectedEventsAndKeepsOrder) {
  ASSERT_EQ(PENDING_PROTECTED_METHODS().size(), 8u);
  struct Case {
    const char* name;
    int unprotected_at;  // index of the only unprotected message; -1: none
    Json unprotected;
  } cases[] = {
      {"unprotected event in the middle", 200, event("Page.domContentEventFired", 200)},
      {"reply (no method) in the middle", 300, reply(1, 300)},
      {"unprotected event at the back", 511, event("Runtime.consoleAPICalled", 511)},
      {"everything protected", -1, Json()},
  };
  for (const auto& c : cases) {
    PendingEventQueue q;
    for (int i = 0; i < 512; ++i) {
      const auto& protected_name = PENDING_PROTECTED_METHODS()[i % 8];
      q.push_back(i == c.unprotected_at ? c.unprotected : event(protected_name, i));
    }
    ASSERT_TRUE(retain_pending_message(q, event("Page.loadEventFired", 9999))) << c.name;
    ASSERT_EQ(q.size(), 512u) << c.name;
    // Example: in the reply case index 300 is skipped, so q[300] holds n=301 and every other
    // message keeps its order.
    int removed = c.unprotected_at >= 0 ? c.unprotected_at : 0;  // else the oldest
    for (int i = 0, at = 0; i < 512; ++i) {
      if (i == removed) continue;
      EXPECT_EQ(q[at]["params"]["n"], i) << c.name << " position " << at;
      ++at;
    }
    EXPECT_EQ(q.back()["params"]["n"], 9999) << c.name;
  }
}

TEST(PendingQueue, BoundHoldsUnderAnyMix) {
  PendingEventQueue q;
  const char* methods[] = {"Network.requestWillBeSent", "Network.loadingFinished", "Page.frameNavigated",
                           "Runtime.consoleAPICalled", ""};
  // Every fifth method is empty and makes a reply, so 600 of the 3000 messages have no method.
  for (int i = 0; i < 3000; ++i) {
    Json m = methods[i % 5][0] ? event(methods[i % 5], i) : reply(i, i);
    retain_pending_message(q, m);
    ASSERT_LE(q.size(), PENDING_MAX_MESSAGES);
  }
  EXPECT_EQ(q.size(), PENDING_MAX_MESSAGES);
  // Unprotected messages went first: of them only the newest can still be there.
  int unprotected = 0;
  for (const auto& m : q) unprotected += is_pending_protected_method(m.value("method", "")) ? 0 : 1;
  EXPECT_LE(unprotected, 1);
  // The last index, 2999, gives 2999 % 5 = 4, the empty method, so the newest message is the reply
  // with id 2999.
  EXPECT_EQ(q.back()["id"], 2999);  // the last message, a reply
  // An over-full queue (filled from outside) shrinks to the bound on the next insert.
  for (int i = 0; i < 10; ++i) q.push_back(event("Page.frameAttached", i));
  retain_pending_message(q, event("Page.frameAttached", -1));
  EXPECT_EQ(q.size(), PENDING_MAX_MESSAGES);
}

TEST(PendingQueue, HandingBackSkipsOnlyTheUnfitMessages) {
  PendingEventQueue q;
  // Each message goes through the single-message rules: the string and the discarded
  // Network.dataReceived are skipped, and the two others are kept in order.
  retain_pending_messages(q, {event("A.x", 1), Json("not a map"), event("Network.dataReceived"), event("B.y", 2)});
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0]["params"]["n"], 1);
  EXPECT_EQ(q[1]["params"]["n"], 2);
}

// requestWillBeSent messages whose URL names transform_nl.php, with a query or under a sub-path,
// lose postData and postDataEntries and keep every other field. transform.php keeps its body.
TEST(PendingQueue, LoginRequestBodyIsNeverQueued) {
  auto request = [](const std::string& url) {
    return Json{{"method", "Network.requestWillBeSent"},
                {"params",
                 {{"requestId", "7"},
                  {"request",
                   {{"url", url}, {"method", "POST"}, {"postData", "username=u&password=secret"},
                    {"postDataEntries", {{{"bytes", "c2VjcmV0"}}}}}}}}};
  };
  PendingEventQueue q;
  retain_pending_messages(q, {request("https://site.test/transform_nl.php?ver=1"),
                              request("https://site.test/app/transform_nl.php"),
                              request("https://site.test/transform.php?ver=1")});
  ASSERT_EQ(q.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    const Json& kept = q[i]["params"]["request"];
    EXPECT_FALSE(kept.contains("postData")) << i;
    EXPECT_FALSE(kept.contains("postDataEntries")) << i;
    EXPECT_EQ(kept["method"], "POST");
    EXPECT_EQ(q[i]["params"]["requestId"], "7");
  }
  // Other requests keep their bodies: the site session is learned from them.
  EXPECT_EQ(q[2]["params"]["request"]["postData"], "username=u&password=secret");
}

// Ids start above 3000 and rise by one per draw. Four threads drawing 1000 ids each must give 4000
// distinct values.
TEST(CallIds, GrowByOneAndNeverRepeatAcrossThreads) {
  long long a = next_call_id();
  EXPECT_GT(a, 3000);
  EXPECT_EQ(next_call_id(), a + 1);
  std::vector<std::thread> threads;
  std::vector<std::vector<long long>> got(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&got, t] {
      for (int i = 0; i < 1000; ++i) got[t].push_back(next_call_id());
    });
  for (auto& th : threads) th.join();
  std::set<long long> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 4000u);
}

// The id cdp_call will use next.
long long upcoming_id() {
  // Drawing one id moves the counter; the call then takes the next one.
  return next_call_id() + 1;
}

// cdp_call sends one request and reads until the reply with its own id. Earlier events and foreign
// replies are queued, except discarded ones, and the message after the reply stays unread.
TEST(CdpCall, ReturnsTheMatchingReplyAndQueuesEverythingElse) {
  FakeSocket ws;
  long long id = upcoming_id();
  ws.incoming = {event("Network.requestWillBeSent", 1).dump(), event("Network.responseReceived", 2).dump(),
                 reply(id - 5, 3).dump(), reply(id, 42).dump(), event("Page.loadEventFired", 4).dump()};
  PendingEventQueue q;
  std::vector<Json> seen;
  Json r = cdp_call(ws, "Runtime.evaluate", Json{{"expression", "1"}}, &q, 5,
                    [&seen](const Json& m) { seen.push_back(m); });
  EXPECT_EQ(r, (Json{{"n", 42}}));
  ASSERT_EQ(ws.sent.size(), 1u);
  // The sent text puts id, method and params in that order.
  EXPECT_EQ(ws.sent[0], "{\"id\":" + std::to_string(id) +
                            ",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"1\"}}");
  // The observer sees the three messages read before the matching reply, the reply itself not
  // among them.
  ASSERT_EQ(seen.size(), 3u);  // the observer sees the discarded event too
  ASSERT_EQ(q.size(), 2u);     // but the queue does not
  EXPECT_EQ(q[0]["params"]["n"], 1);
  EXPECT_EQ(q[1]["id"], id - 5);
  EXPECT_EQ(ws.incoming.size(), 1u);  // nothing is read after the reply
}

// Null params are sent as an empty object, and a reply without result gives an empty object. A
// null queue is accepted.
TEST(CdpCall, ParamsAndResultDefaults) {
  FakeSocket ws;
  long long id = upcoming_id();
  ws.incoming = {Json{{"id", id}}.dump()};
  EXPECT_EQ(cdp_call(ws, "Network.enable", Json(), nullptr, 5), Json::object());
  EXPECT_NE(ws.sent[0].find("\"params\":{}"), std::string::npos);
}

// An error member wins over a result. It becomes a CdpError, a runtime_error whose text holds the
// code and the message, and nothing is queued.
TEST(CdpCall, ErrorReplyIsARuntimeErrorWithCodeAndMessage) {
  FakeSocket ws;
  long long id = upcoming_id();
  ws.incoming = {Json{{"id", id}, {"result", {{"ok", true}}}, {"error", {{"code", -32000}, {"message", "Target closed"}}}}.dump()};
  PendingEventQueue q;
  try {
    cdp_call(ws, "Page.reload", {}, &q, 5);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("-32000"), std::string::npos) << what;
    EXPECT_NE(what.find("Target closed"), std::string::npos) << what;
    EXPECT_NE(dynamic_cast<const CdpError*>(&e), nullptr);
  }
  EXPECT_TRUE(q.empty());
}

// With a 0.05 s wait, the one frame event is read and kept in the queue before the time-out, whose
// text names the method.
TEST(CdpCall, TimeOutIsTheTimeoutKindAndKeepsWhatWasRead) {
  FakeSocket ws;
  ws.incoming = {event("Page.frameNavigated", 1).dump()};
  PendingEventQueue q;
  try {
    cdp_call(ws, "Runtime.evaluate", {}, &q, 0.05);
    FAIL() << "no time-out";
  } catch (const qiv::TimeoutError& e) {
    EXPECT_STREQ(e.what(), "CDP 调用超时：Runtime.evaluate");
  }
  EXPECT_EQ(q.size(), 1u);

  // A zero wait sends and fails without reading.
  FakeSocket idle;
  idle.incoming = {reply(1).dump()};
  EXPECT_THROW(cdp_call(idle, "DOM.enable", {}, nullptr, 0), CdpTimeout);
  EXPECT_EQ(idle.sent.size(), 1u);
  EXPECT_EQ(idle.receives, 0);
}

TEST(CdpCall, UnboundedWaitsStillWait) {
  // Infinite and very large waits still return the reply instead of timing out at once.
  for (double wait : {std::numeric_limits<double>::infinity(), 1e300, 1e12}) {
    FakeSocket ws;
    long long id = upcoming_id();
    ws.incoming = {event("Page.frameNavigated", 1).dump(), reply(id, 7).dump()};
    EXPECT_EQ(cdp_call(ws, "Runtime.evaluate", {}, nullptr, wait), (Json{{"n", 7}})) << wait;
  }
}

// An exception from the observer is swallowed and the event is still queued. A broken socket's
// error and a JSON parse error pass out unchanged, and messages read before the parse error stay
// queued.
TEST(CdpCall, ObserverErrorsAreIgnoredAndSocketErrorsPassUnchanged) {
  FakeSocket ws;
  long long id = upcoming_id();
  ws.incoming = {event("Page.frameAttached", 1).dump(), reply(id).dump()};
  PendingEventQueue q;
  EXPECT_NO_THROW(cdp_call(ws, "X.y", {}, &q, 5, [](const Json&) { throw std::runtime_error("observer bug"); }));
  EXPECT_EQ(q.size(), 1u);

  FakeSocket broken;
  broken.broken = true;
  EXPECT_THROW(cdp_call(broken, "X.y", {}, nullptr, 5), qiv::platform::WebSocketConnectionError);

  FakeSocket garbage;
  garbage.incoming = {event("Page.frameAttached", 1).dump(), "{not json"};
  PendingEventQueue kept;
  EXPECT_THROW(cdp_call(garbage, "X.y", {}, &kept, 5), Json::parse_error);
  EXPECT_EQ(kept.size(), 1u);
}

// cdp_call goes through cdp_call_slot. The ScopedHook replaces it only inside the block, so
// nothing is sent while it is active.
TEST(CdpCall, GoesThroughTheReplaceableSlot) {
  FakeSocket ws;
  int calls = 0;
  {
    qiv::ScopedHook<CdpCallFn> fake(cdp_call_slot(), [&calls](auto&, const std::string& method, const Json&, auto*,
                                                              double, const EventObserver&) {
      ++calls;
      return Json{{"faked", method}};
    });
    EXPECT_EQ(cdp_call(ws, "Page.enable"), (Json{{"faked", "Page.enable"}}));
  }
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ws.sent.empty());
  EXPECT_THROW(cdp_call(ws, "Page.enable", {}, nullptr, 0), CdpTimeout);  // the real one again
}

// set_CDP_URL changes the value for every later caller, so the test puts the default back at its
// end.
TEST(CdpUrl, DefaultAndReplacement) {
  EXPECT_EQ(CDP_URL(), "http://127.0.0.1:9222/json");
  set_CDP_URL("http://127.0.0.1:9333/json");
  EXPECT_EQ(CDP_URL(), "http://127.0.0.1:9333/json");
  set_CDP_URL(CDP_URL_DEFAULT);
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
