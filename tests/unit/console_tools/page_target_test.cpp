// Finding the site page in a DevTools target list (the stand-in serves the list), and
// the tester's end when there is none.
#include <gtest/gtest.h>

#include <sstream>

#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/page_target.hpp"
#include "qiv_single_bet_test_v1_5/single_bet_tester.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/error_message.hpp"
#include "support/sim_process.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::test::SimProcess;

// One DevTools target entry: id, type (a page unless told otherwise), url, and a loopback
// WebSocket debugger address built from the id.
Json page(const std::string& id, const std::string& url, const std::string& type = "page") {
  return Json{{"id", id}, {"type", type}, {"url", url}, {"webSocketDebuggerUrl", "ws://127.0.0.1:1/devtools/page/" + id}};
}

// Runs one simulated DevTools process for the whole suite. Each test rewrites the target list that
// process serves before calling get_target.
class SitePageLookup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Started once per suite on a free port, because starting a process per test is costly.
    // TearDownTestSuite deletes it and nulls the pointer.
    sim_ = new SimProcess("devtools_sim.py", {"--port", std::to_string(qiv::test::free_port())});
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // Points get_target at the simulated /json list. TearDown sets CDP_URL back to its default, so
  // later suites do not reach this process.
  void SetUp() override { set_CDP_URL("http://127.0.0.1:" + std::to_string(sim_->https_port()) + "/json"); }
  void TearDown() override { set_CDP_URL(CDP_URL_DEFAULT); }
  // Replaces the served target list through the simulator's control endpoint. It takes effect on
  // the next get_target call.
  void targets(const Json& list) { sim_->control_post("/state", Json{{"targets", list}}); }
  static SimProcess* sim_;
};
SimProcess* SitePageLookup::sim_ = nullptr;

TEST_F(SitePageLookup, OnlyAPageOnTheSiteHostItselfIsTaken) {
  // The expected host comes from target_host() rather than being written in, so the cases follow
  // whatever host the tester targets.
  const std::string host = target_host();
  struct Case {
    const char* name;
    Json list;
    std::string chosen;  // "" when none qualifies
  } cases[] = {
      {"exact host, first of two", Json::array({page("a", "https://other.test/"), page("b", "https://" + host + "/m"),
                                                 page("c", "https://" + host + "/")}),
       "b"},
      {"host in capitals", Json::array({page("d", "https://QIV-SITE.TEST/")}), host == "qiv-site.test" ? "d" : ""},
      {"host only in the query", Json::array({page("e", "https://evil.test/?next=" + host)}), ""},
      {"host only in the path", Json::array({page("f", "https://evil.test/" + host + "/")}), ""},
      {"host as a longer name", Json::array({page("g", "https://" + host + ".evil.test/")}), ""},
      {"not a page", Json::array({page("h", "https://" + host + "/", "service_worker")}), ""},
      {"no url", Json::array({Json{{"type", "page"}, {"id", "i"}}}), ""},
      {"not a list", Json{{"type", "page"}, {"url", "https://" + host + "/"}}, ""},
  };
  for (const Case& c : cases) {
    targets(c.list);
    if (c.chosen.empty()) {
      // With no qualifying page, get_target throws a runtime_error whose message starts with the
      // not-found text for the host. rfind(..., 0) == 0 is a prefix test.
      EXPECT_EQ(qiv::test::error_message<std::runtime_error>([] { get_target(); }).rfind("没有找到 " + host + " 页面。", 0), 0u)
          << c.name;
    } else {
      EXPECT_EQ(get_target()["id"], c.chosen) << c.name;
    }
  }
}

TEST_F(SitePageLookup, TesterEndsWithoutTheSitePage) {
  // Only a page whose query holds the host is listed, so the tester has no site page to use.
  targets(Json::array({page("e", "https://evil.test/?next=" + target_host())}));
  // A full set of input lines is supplied, so the early end comes from the failed lookup and not
  // from running out of input.
  std::istringstream in("1\nH\n50\nBET\n");
  std::ostringstream out, err;
  // The run returns 1, the not-found message plus its hint goes to err, and nothing at all is
  // written to out.
  EXPECT_EQ(single_bet_test_main(in, out, err), 1);
  EXPECT_EQ(err.str().rfind("没有找到 " + target_host() + " 页面。请确认手机 Chrome 已打开 QIV", 0), 0u) << err.str();
  EXPECT_EQ(out.str(), "");
}

TEST(DevToolsAddress, OnlyLoopbackHttp) {
  // Each address breaks one rule: https instead of http, a host that is not loopback, port 0, and
  // a ws scheme. Each must be refused with the CDP_URL message.
  for (const char* url : {"https://127.0.0.1:9222/json", "http://192.0.2.1:9222/json", "http://127.0.0.1:0/json",
                          "ws://127.0.0.1:9222/json"}) {
    set_CDP_URL(url);
    EXPECT_EQ(qiv::test::error_message<std::runtime_error>([] { get_target(); }).rfind("CDP_URL 必须是本机 http 地址", 0), 0u)
        << url;
  }
  // Restores the default so later tests do not inherit the last refused address.
  set_CDP_URL(CDP_URL_DEFAULT);
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
