// The catalog read through the site page of real Chromium against the site simulator:
// what one refresh reads and reports, its failures, the page and session checks, and
// the session learned again after the site replaced it.
#include <gtest/gtest.h>

#include "catalog_ground.hpp"
#include "qiv_match_catalog/txt_scope_resolution.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/error_message.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;
namespace b = qiv_single_bet_test_v1_5;

// 3 live games and 2 of today, one of them the same match (GIDM) as a live one.
Json five_rows() {
  // The rows are three live games (101, 103, 105) and two of today (201, 203). 201 shares GIDM
  // 9003 with 105, so the 5 raw rows merge to 4 matches.
  return Json::array({site_row("101", "9001", "Alpha", "Beta", true), site_row("103", "9002", "Gamma", "Delta", true),
                      site_row("105", "9003", "Eps", "Zeta", true), site_row("201", "9003", "Eps", "Zeta", false),
                      site_row("203", "9004", "Eta", "Theta", false, "01-31 08:00p")});
}

class CatalogFetch : public CatalogGround {};

TEST_F(CatalogFetch, RefreshReadsBothListsThenServesFromMemory) {
  serve(five_rows());
  EventLog log;
  const mc::CatalogFetchResult first = mc::fetch_current_match_catalog(options(log));
  EXPECT_EQ(first.cache_state, "refreshed");
  EXPECT_EQ(first.age_seconds, 0.0);
  EXPECT_FALSE(first.stale());
  EXPECT_EQ(first.live_count, 3);
  EXPECT_EQ(first.prematch_count, 2);
  EXPECT_EQ(first.final_count, 4);
  ASSERT_EQ(first.catalog["match"].size(), 4u);
  int live = 0;
  for (const Json& m : first.catalog["match"]) live += m["phase"] == "live";
  EXPECT_EQ(live, 3);

  // Response-header events are filtered out before the order is compared.
  std::vector<std::string> names;
  for (const std::string& n : log.names())
    if (n != "CATALOG_RESPONSE_HEADERS") names.push_back(n);
  // There are three parse events: one for each list, then the merged catalog last.
  EXPECT_EQ(names, (std::vector<std::string>{"CATALOG_REFRESH_BEGIN", "CATALOG_FETCH_BEGIN", "CATALOG_FETCH_END",
                                             "CATALOG_PARSE_END", "CATALOG_FETCH_BEGIN", "CATALOG_FETCH_END",
                                             "CATALOG_PARSE_END", "CATALOG_PARSE_END"}));
  const auto events = log.events();
  // cache_age is "NONE" when nothing was cached before this refresh.
  EXPECT_EQ(events[0].fields, (Json{{"source", "GUI"}, {"pid", ::getpid()}, {"target", first.target_id}, {"cache_age", "NONE"}}));
  const Json begin = log.first("CATALOG_FETCH_BEGIN");
  EXPECT_EQ(begin["request_type"], "LIVE_LIST");
  EXPECT_EQ(begin["timeout_seconds"], 15);
  const Json end = log.first("CATALOG_FETCH_END");
  EXPECT_EQ(end["result"], "PASS");
  // UTF-8 Chinese characters take several bytes each, so the byte count exceeds the character
  // count.
  EXPECT_GT(end["bytes"].get<long long>(), end["chars"].get<long long>());  // Chinese league names
  const Json merged = events.back().fields;
  EXPECT_EQ(merged["request_type"], "MERGED_CATALOG");
  EXPECT_EQ(merged["raw_matches"], 5);
  EXPECT_EQ(merged["final_matches"], 4);
  const auto requests = list_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["form"]["showtype"], "live");
  EXPECT_EQ(requests[1]["form"]["showtype"], "today");
  {
    // Both lists are read over a single page connection, and it is closed after the refresh.
    std::lock_guard<std::mutex> lock(connections_->mutex);
    EXPECT_EQ(connections_->opened, 1);
    EXPECT_EQ(connections_->closed, 1);
  }

  sim().clear_log();
  EventLog again;
  mc::CatalogFetchResult second = mc::fetch_current_match_catalog(options(again));
  EXPECT_EQ(second.cache_state, "fresh");
  EXPECT_EQ(second.catalog, first.catalog);
  EXPECT_EQ(again.names(), std::vector<std::string>{"CATALOG_CACHE_HIT"});
  EXPECT_EQ(again.first("CATALOG_CACHE_HIT")["matches"], 4);
  // The fresh answer comes from memory with no new list request.
  EXPECT_TRUE(list_requests().empty());
  // The answer is the caller's own copy.
  second.catalog["match"].clear();
  EXPECT_EQ(mc::current_match_catalog(options(again)), first.catalog);
}

TEST_F(CatalogFetch, AnHttpFailureEndsTheReadBeforeTodaysList) {
  serve(five_rows());
  sim().add_fault(Json{{"kind", "status"}, {"status", 500}, {"match", "chgSortTS"}});
  EventLog log;
  std::string classification;
  Json diagnostic;
  try {
    mc::fetch_current_match_catalog(options(log));
    ADD_FAILURE() << "no error";
  } catch (const b::PageFetchHTTPError& e) {
    EXPECT_STREQ(e.what(), "HTTP 500");
    diagnostic = e.diagnostic();
  }
  EXPECT_EQ(diagnostic["httpStatus"], 500);
  // requestWillBeSent shows the request left the page before the 500 came back.
  EXPECT_EQ(diagnostic["requestWillBeSent"], true);
  const Json end = log.first("CATALOG_FETCH_END");
  EXPECT_EQ(end["result"], "FAIL");
  EXPECT_EQ(end["classification"], "HTTP_ERROR");
  EXPECT_EQ(end["http"], 500);
  // The live-list failure stops the refresh before today's list is requested. The connection is
  // still closed.
  EXPECT_EQ(list_requests().size(), 1u);
  std::lock_guard<std::mutex> lock(connections_->mutex);
  EXPECT_EQ(connections_->closed, connections_->opened);
}

TEST_F(CatalogFetch, OnlyHttpsOnTheSiteHostIsPostedTo) {
  // This session's endpoint uses http. It is refused before any Runtime.evaluate is sent, and its
  // one connection is closed.
  b::set_site_session({"u1", "v1", "", "http://" + settings::site_host() + "/transform.php?ver=v1"});
  EventLog log;
  EXPECT_EQ(error_message<std::runtime_error>([&] { mc::fetch_current_match_catalog(options(log)); }),
            "当前QIV页面会话尚未提供比赛数据接口。");
  std::lock_guard<std::mutex> lock(connections_->mutex);
  for (const std::string& sent : connections_->sent) EXPECT_EQ(sent.find("Runtime.evaluate"), std::string::npos);
  EXPECT_EQ(connections_->closed, 1);
}

TEST_F(CatalogFetch, PageAndSessionMustBeTheSites) {
  EventLog log;
  auto o = options(log);
  o.session_timeout = 1.0;
  // A page on the "m." host does not count as the logged-in page.
  navigate("https://m." + settings::site_host() + "/");
  EXPECT_EQ(error_message<std::runtime_error>([&] { mc::fetch_current_match_catalog(o); }),
            "没有找到已登录的 QIV 手机模式页面。");
  // A site page without a learned session fails with a different message. Only the refresh-begin
  // event is logged for both failures.
  navigate(site().site_url() + "quiet");
  EXPECT_EQ(error_message<std::runtime_error>([&] { mc::fetch_current_match_catalog(o); }),
            "尚未取得当前 QIV 网站会话，请先登录并停留在足球比赛页面后重试。");
  EXPECT_EQ(log.names(), std::vector<std::string>{"CATALOG_REFRESH_BEGIN"});
  // With an expected pid of 1, a ChromeIdentityError is thrown. The check only requires that one
  // was thrown, whatever its text.
  o.expected_pid = 1;
  EXPECT_NE(error_message<qiv_pc_chrome_identity::ChromeIdentityError>([&] { mc::fetch_current_match_catalog(o); }),
            "<no error thrown>");
  // The page goes back to the site URL before the connections are checked for balance.
  navigate(site().site_url());
  {
    std::lock_guard<std::mutex> lock(connections_->mutex);
    EXPECT_EQ(connections_->closed, connections_->opened);
  }
}

TEST_F(CatalogFetch, AReplacedSessionIsLearnedAgain) {
  serve(five_rows());
  EventLog log;
  EXPECT_EQ(mc::fetch_current_match_catalog(options(log)).final_count, 4);
  const std::string old_uid = b::site_session().session_uid;

  // The simulator replaces the session and returns the new uid, and the page reload picks it up.
  const std::string new_uid = sim().control_post("/state", Json{{"new_session", true}})["uid"];
  reload_page();
  sim().clear_log();
  auto forced = options(log);
  // force_refresh bypasses the still-fresh cache, so the replaced session must be learned during
  // this read.
  forced.force_refresh = true;
  const mc::CatalogFetchResult result = mc::fetch_current_match_catalog(forced);
  EXPECT_EQ(result.cache_state, "refreshed");
  EXPECT_EQ(result.final_count, 4);
  EXPECT_EQ(b::site_session().session_uid, new_uid);
  EXPECT_NE(new_uid, old_uid);
  const auto requests = list_requests();
  ASSERT_FALSE(requests.empty());
  // The last list request carries the new uid, not the old one.
  EXPECT_EQ(requests.back()["form"]["uid"], new_uid);
}

// Its own process (see CMakeLists.txt): the page's fetch aborts itself after 15 s.
TEST_F(CatalogFetch, ASlowLiveListTimesOutWithoutReadingToday) {
  serve(five_rows());
  // The hang of 25 s outlasts the page's 15 s abort, so the live read times out first.
  sim().add_fault(Json{{"kind", "hang"}, {"seconds", 25}, {"match", "chgSortTS"}});
  EventLog log;
  EXPECT_EQ(error_message<b::PageFetchTimeout>([&] { mc::fetch_current_match_catalog(options(log)); }),
            "比赛目录LIVE_LIST读取超时（15秒）");
  const Json end = log.first("CATALOG_FETCH_END");
  EXPECT_EQ(end["classification"], "FETCH_TIMEOUT");
  EXPECT_EQ(end["request_sent"], true);
  // Only the live list was requested. Today's list is never read after the timeout.
  EXPECT_EQ(list_requests().size(), 1u);
}

}  // namespace
}  // namespace qiv::test

namespace qiv::test {
namespace {

// A rule text naming a simulator match resolves, through the catalog read from the page,
// to that match's GIDM, and the engine's scope test then takes only that game.
TEST_F(CatalogFetch, ATxtRuleNamingAMatchBindsItsSiteId) {
  serve(five_rows());
  EventLog log;
  const mc::CatalogFetchOptions o = options(log, "txt");
  int reads = 0;
  // The provider counts its reads. The test reads once itself, and resolve_txt_scope reads once
  // more, giving 2.
  const mc::CatalogProvider provider = [&] {
    ++reads;
    return mc::current_match_catalog(o);
  };
  Json gamma;
  const Json catalog = provider();
  for (const Json& m : catalog["match"])
    if (m["home_name"] == "Gamma") gamma = m;
  ASSERT_FALSE(gamma.is_null());
  // The rule text joins kickoff's first ten characters and the characters from index 11 with a
  // space, leaving out the character at index 10.
  const std::string kickoff = gamma["kickoff_et"].get<std::string>().substr(0, 16);
  const std::string text = "联赛：英超\n开赛时间：" + kickoff.substr(0, 10) + " " + kickoff.substr(11) +
                           "\n比赛：Gamma vs Delta\n滚球；大球；金额=50";
  const mc::ScopeResolution r = mc::resolve_txt_scope(Json(text), provider);
  EXPECT_EQ(reads, 2);
  ASSERT_EQ(r.requested_scope, "match");
  // The bound id is Gamma's GIDM 9002, not its GID 103.
  EXPECT_EQ(r.scope["items"][0]["match_id"], "9002");

  const Json rule{{"id", "r1"}, {"match_scope", r.scope}};
  qiv_rule_runner_v3_3::GameRecord game;
  game.gid = "103";
  game.gidm = "9002";
  // The scope test keys on gidm: game 103 with GIDM 9002 matches, and game 101 with GIDM 9001 does
  // not.
  EXPECT_EQ(qiv_rule_runner_v3_5_auto::match_rule_scope(rule, game).verdict, "MATCH");
  game.gid = "101";
  game.gidm = "9001";
  EXPECT_EQ(qiv_rule_runner_v3_5_auto::match_rule_scope(rule, game).verdict, "NO_MATCH");
}

}  // namespace
}  // namespace qiv::test
