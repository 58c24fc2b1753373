// Session learning from the page's own data requests.
#include "qiv_single_bet_test_v1_5/site_session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace qiv_single_bet_test_v1_5 {
namespace {

// All four fields are distinct and non-empty, so any field a request overwrites shows up in the
// comparison.
const SiteSession kKnown{"uid-known", "ver-known", "ts-known", "https://qiv-site.test/transform.php?ver=ver-known"};

class LearnSession : public ::testing::Test {
 protected:
  // Unsetting QIV_SITE_HOST makes the default site host apply. The global session is cleared
  // before and after each test.
  void SetUp() override {
    ::unsetenv("QIV_SITE_HOST");
    clear_site_session();
  }
  void TearDown() override { clear_site_session(); }
};

// ';' separates fields just as '&' does, and empty pieces are skipped. A name without '=' gets an
// empty value, a repeated name keeps its last value, and only the first '=' splits. '+' becomes a
// space while %2B decodes to '+'. Each invalid UTF-8 byte becomes U+FFFD, and malformed escapes
// stay literal.
TEST(ParsePost, DecodesFormBodies) {
  struct Case {
    std::string body;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"", {}},
      {"uid=a1&ver=v2&ts=3", {{"uid", "a1"}, {"ver", "v2"}, {"ts", "3"}}},
      {"a=1;b=2&c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"flag&empty=", {{"flag", ""}, {"empty", ""}}},
      {"uid=first&uid=second", {{"uid", "second"}}},
      {"a=x%3Dy=z", {{"a", "x=y=z"}}},
      {"t=a+b%2Bc", {{"t", "a b+c"}}},
      {"n%61me=%E4%B8%AD%E6%96%87", {{"name", "中文"}}},
      {"bad=%FF%FEx", {{"bad", "\xEF\xBF\xBD\xEF\xBF\xBDx"}}},
      {"pct=%zz%4", {{"pct", "%zz%4"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_post(c.body), c.want) << c.body;
}

TEST_F(LearnSession, OneFullRequestCompletesTheSession) {
  // A single request carrying uid, ver and ts fills every field. The URL is stored whole, query
  // included.
  learn_session("https://qiv-site.test/transform.php?ver=v1", "uid=u1&ver=v1&langx=zh-cn&p=get_game_list&ts=17");
  auto s = site_session();
  EXPECT_EQ(s, (SiteSession{"u1", "v1", "17", "https://qiv-site.test/transform.php?ver=v1"}));
  EXPECT_TRUE(s.complete());
}

TEST_F(LearnSession, SiteHostIsComparedWithoutCase) {
  // The host matches regardless of case and with an explicit :443 port, and the URL is stored with
  // its original case.
  learn_session("https://QIV-Site.TEST:443/transform.php", "uid=u1&ver=v1");
  EXPECT_EQ(site_session().session_uid, "u1");
  EXPECT_EQ(site_session().transform_url, "https://QIV-Site.TEST:443/transform.php");
}

TEST_F(LearnSession, TheConfiguredHostIsTheSiteHost) {
  ::setenv("QIV_SITE_HOST", "Other-Site.test", 1);
  learn_session("https://qiv-site.test/transform.php", "uid=old-default");
  learn_session("https://other-site.test/transform.php", "uid=u2");
  EXPECT_EQ(site_session().session_uid, "u2");
  ::unsetenv("QIV_SITE_HOST");
}

TEST_F(LearnSession, RequestsThatAreNotTheSitesDataEndpointChangeNothing) {
  // Only a URL whose real host is the site and whose endpoint is transform.php is learned from.
  // Each case starts again from kKnown, so one accepted URL cannot hide the others.
  const char* urls[] = {
      "https://qiv-site.test/index.php?ver=new",               // the site, but not the endpoint
      "https://evil.qiv-site.test/transform.php",              // sub-domain of the site
      "https://qiv-site.test.evil.test/transform.php",         // site name as a prefix
      "https://xqiv-site.test/transform.php",                  // longer name
      "https://evil.test/qiv-site.test/transform.php",         // in another host's path
      "https://evil.test/transform.php?host=qiv-site.test",    // in another host's query
      "https://evil.test/?next=https://qiv-site.test/transform.php",
      "https://qiv-site.test@evil.test/transform.php",         // user info, not the host
      "https://evil.test#@qiv-site.test/transform.php",        // fragment
      "qiv-site.test/transform.php",                           // no authority at all
      "https://[qiv-site.test/transform.php",                  // unclosed bracket: no host
      "",
  };
  for (const char* url : urls) {
    set_site_session(kKnown);
    learn_session(url, "uid=stolen&ver=stolen&ts=stolen");
    EXPECT_EQ(site_session(), kKnown) << url;
  }
}

TEST_F(LearnSession, RequestWithoutBodyChangesOnlyTheAddressAndMissingVer) {
  set_site_session(kKnown);
  // An empty body replaces only the URL. A known ver is kept over the query's ver.
  learn_session("https://qiv-site.test/transform.php?ver=q1", "");
  EXPECT_EQ(site_session(), (SiteSession{"uid-known", "ver-known", "ts-known", "https://qiv-site.test/transform.php?ver=q1"}));

  clear_site_session();
  // With no ver known, ver comes from the query parameter: q2 is taken, and the bare trailing
  // "ver" does not displace it. uid is still empty, so the session stays incomplete.
  learn_session("https://qiv-site.test/transform.php?x=&ver=q2&ver", "");
  EXPECT_EQ(site_session(), (SiteSession{"", "q2", "", "https://qiv-site.test/transform.php?x=&ver=q2&ver"}));
  EXPECT_FALSE(site_session().complete());
}

TEST_F(LearnSession, BodyValuesReplaceOnlyWhenNonEmpty) {
  set_site_session(kKnown);
  // Empty body values leave the known ones in place, and the query's ver is not used while a ver
  // is known.
  learn_session("https://qiv-site.test/transform.php?ver=fromquery", "uid=&ver=&ts=");
  auto s = site_session();
  EXPECT_EQ(s.session_uid, "uid-known");
  EXPECT_EQ(s.session_ver, "ver-known");  // a known ver is not taken from the query
  EXPECT_EQ(s.session_ts, "ts-known");

  // The last uid wins, and '+' and %2B are decoded as parse_post does.
  learn_session("https://qiv-site.test/transform.php?ver=fromquery", "uid=a&uid=b&ver=body+ver&ts=1%2B2");
  s = site_session();
  EXPECT_EQ(s.session_uid, "b");
  EXPECT_EQ(s.session_ver, "body ver");
  EXPECT_EQ(s.session_ts, "1+2");
}

TEST_F(LearnSession, ConcurrentWritersAndReadersSeeWholeSessions) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each of the four threads writes its own consistent triple 2000 times. substr(1) drops the
    // u/v/t prefix and leaves the thread index, so a read that mixes writers shows up as a
    // mismatch. An ASSERT failure ends only that thread's lambda.
    threads.emplace_back([t] {
      std::string v = std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        learn_session("https://qiv-site.test/transform.php?ver=" + v, "uid=u" + v + "&ver=v" + v + "&ts=t" + v);
        auto s = site_session();
        // Each request writes all three values of one writer: they always agree.
        ASSERT_EQ(s.session_uid.substr(1), s.session_ver.substr(1));
        ASSERT_EQ(s.session_uid.substr(1), s.session_ts.substr(1));
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
