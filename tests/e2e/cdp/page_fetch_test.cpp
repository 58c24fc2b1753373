// page_fetch through the real site page: every request is the page's own fetch.
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "support/site_page.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;

// Runs `fn`, capturing what it prints to standard output.
template <class Fn>
std::string printed_by(Fn fn) {
  ::testing::internal::CaptureStdout();
  // On a throw the capture is ended before rethrowing, so output capture does not stay switched on
  // for later code.
  try {
    fn();
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  return ::testing::internal::GetCapturedStdout();
}

// Counts non-overlapping occurrences of prefix anywhere in out, not only at line starts; the tests
// use it to count "[数据读取]" diagnostic lines.
int count_lines(const std::string& out, const std::string& prefix) {
  int n = 0;
  for (size_t at = 0; (at = out.find(prefix, at)) != std::string::npos; at += prefix.size()) ++n;
  return n;
}

class PageFetch : public ::testing::Test {
 protected:
  // Learns the session only when the shared one is incomplete, as in the other fixtures on the
  // shared page.
  void SetUp() override {
    page_ = &shared_site_page();
    if (!b::site_session().complete()) {
      ASSERT_TRUE(page_->learn_until_complete());
    }
  }
  SitePage& page() { return *page_; }
  SimProcess& sim() { return page_->site->sim(); }
  // Sends body as a fetch from inside the site page over its CDP socket and returns the reply
  // text.
  std::string fetch(const std::string& body) { return b::page_fetch(*page_->ws, &page_->pending, body); }

 private:
  SitePage* page_ = nullptr;
};

// Counts games whose IS_RB, ISMASTER and GOPEN are all "Y"; ReturnsTheLiveList compares this with
// the generated count.
int live_open_masters(const pugi::xml_document& doc) {
  int n = 0;
  for (auto& r : doc.select_nodes("//ec/game")) {
    auto g = r.node();
    n += std::string(g.child_value("IS_RB")) == "Y" && std::string(g.child_value("ISMASTER")) == "Y" &&
         std::string(g.child_value("GOPEN")) == "Y";
  }
  return n;
}

TEST_F(PageFetch, ReturnsTheLiveList) {
  // Seven games and then 300; the larger list gives a reply of about 300 KB.
  for (int count : {7, 300}) {  // 300 games: a reply of some 300 KB
    sim().control_post("/state", Json{{"generate", {{"count", count}, {"seed", 11}, {"prematch", 3}}}});
    std::string text;
    std::string out = printed_by([&] { text = fetch(game_list_body(unique_marker())); });
    EXPECT_EQ(out, "");  // a success prints nothing
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str())) << text.substr(0, 300);
    EXPECT_EQ(live_open_masters(doc), count);
  }

  // The list is live: the simulator's games now are what the next fetch returns.
  Json one = Json::array({{{"GID", "555"}, {"GIDM", "1"}, {"TEAM_H", "甲"}, {"TEAM_C", "乙"}, {"IS_RB", "Y"},
                           {"ISMASTER", "Y"}, {"GOPEN", "Y"}, {"RETIMESET", "1H^12"}}});
  // Replaces the simulator's games with the single game in one, so the next fetch must return that
  // game alone.
  sim().control_post("/state", Json{{"games", one}});
  std::string text = fetch(game_list_body(unique_marker()));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  ASSERT_EQ(doc.select_nodes("//ec/game").size(), 1u);
  EXPECT_STREQ(doc.select_node("//ec/game/TEAM_H").node().child_value(), "甲");
}

TEST_F(PageFetch, EmptyReplyWithStatus200IsTheEmptyText) {
  std::string marker = unique_marker();
  // The fault matches only requests that carry this test's unique marker.
  sim().add_fault(Json{{"kind", "raw"}, {"status", 200}, {"body", ""}, {"match", marker}});
  std::string out = printed_by([&] { EXPECT_EQ(fetch(game_list_body(marker)), ""); });
  EXPECT_EQ(out, "");
}

TEST_F(PageFetch, Non200IsAnHttpErrorWithOneDiagnosticLine) {
  std::string marker = unique_marker();
  sim().add_fault(Json{{"kind", "status"}, {"status", 500}, {"body", "server broke"}, {"match", marker}});
  std::string out = printed_by([&] {
    try {
      fetch(game_list_body(marker));
      ADD_FAILURE() << "no error";
    } catch (const b::PageFetchHTTPError& e) {
      EXPECT_STREQ(e.what(), "HTTP 500");
      EXPECT_STREQ(e.classification(), "HTTP_ERROR");
      EXPECT_EQ(e.diagnostic()["httpStatus"], 500);
      EXPECT_EQ(e.diagnostic()["requestWillBeSent"], true);  // the observer found its own request
    }
  });
  EXPECT_EQ(count_lines(out, "[数据读取]"), 1) << out;
  EXPECT_NE(out.find("fetch分类=HTTP_ERROR；requestWillBeSent=YES"), std::string::npos) << out;
  EXPECT_NE(out.find("；HTTP=500；"), std::string::npos) << out;
  // The printed diagnostic must not contain the session uid.
  EXPECT_EQ(out.find(b::site_session().session_uid), std::string::npos);
}

TEST_F(PageFetch, ResetConnectionIsARejectedFetch) {
  std::string marker = unique_marker();
  // The browser retries a request whose connection was reset (three tries seen):
  // reset every try.
  for (int i = 0; i < 6; ++i) sim().add_fault(Json{{"kind", "reset"}, {"match", marker}});
  std::string out = printed_by([&] {
    try {
      fetch(game_list_body(marker));
      ADD_FAILURE() << "no error";
    } catch (const b::PageFetchRejected& e) {
      EXPECT_STREQ(e.classification(), "FETCH_REJECTED");
      EXPECT_NE(std::string(e.what()).find("TypeError"), std::string::npos) << e.what();
    }
  });
  EXPECT_EQ(count_lines(out, "[数据读取]"), 1) << out;
  EXPECT_NE(out.find("fetch分类=FETCH_REJECTED"), std::string::npos) << out;
  // Clears faults the retries did not use, so none remains for later tests on the shared page.
  sim().control_post("/faults/clear");
}

TEST_F(PageFetch, ExpiredSessionIsAnAnswerNotAFailure) {
  // new_session makes the learned uid stale, and the fetch returns the doubleLogin answer as plain
  // text; the last line gives the simulator the learned uid again so later tests on the shared
  // page keep working.
  sim().control_post("/state", Json{{"new_session", true}});  // logged in elsewhere
  std::string text = fetch(game_list_body(unique_marker()));
  EXPECT_NE(text.find("doubleLogin"), std::string::npos) << text;
  sim().control_post("/state", Json{{"uid", b::site_session().session_uid}});
}

// Every POST in the log, the page's own and ours, must go to the learned transform URL; ours are
// the ones whose form carries chgSortTS.
TEST_F(PageFetch, EveryPostWentToTheLearnedTransformUrl) {
  fetch(game_list_body(unique_marker()));
  const std::string learned = b::site_session().transform_url;
  int ours = 0, posts = 0;
  for (const auto& r : sim().requests()) {
    if (r["method"] != "POST") continue;
    ++posts;
    // Rebuilds each request's full URL from Host, path and query, in the order the log lists them.
    std::string url = "https://" + r["headers"].value("Host", "") + r["path"].get<std::string>();
    std::string query;
    for (auto& [k, v] : r["query"].items()) query += (query.empty() ? "?" : "&") + k + "=" + v.get<std::string>();
    EXPECT_EQ(url + query, learned) << json::dump(r, -1).substr(0, 300);
    if (r["form"].contains("chgSortTS")) {
      ++ours;
      EXPECT_EQ(r["headers"].value("X-Requested-With", ""), "XMLHttpRequest");
      // The Origin header is the site URL without its trailing slash.
      EXPECT_EQ(r["headers"].value("Origin", ""), page().site->site_url().substr(0, page().site->site_url().size() - 1));
    }
  }
  EXPECT_GT(ours, 0);
  EXPECT_GT(posts, ours);  // the page's own posts are in the log as well
}

}  // namespace
}  // namespace qiv::test
