// The parts of the page-session functions that need no page: the site test on URLs,
// session snapshots, the script markers and what a login answer may carry.
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"

#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_5_auto/login_submit.hpp"
#include "qiv_rule_runner_v3_5_auto/page_script.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/scoped_env.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace core = qiv_single_bet_test_v1_5;

// With the host set to qiv-site.test, a URL counts only when its host part equals it, ignoring
// case. Port, path, query and user info may be present. The same text does not count as a
// subdomain, as a longer host, in the path or fragment, or as the user part before another host.
TEST(SiteUrl, OnlyTheSiteHostItselfCounts) {
  ScopedEnv env;
  env.set("QIV_SITE_HOST", "qiv-site.test");
  const std::pair<const char*, bool> cases[] = {
      {"https://qiv-site.test/", true},
      {"https://QIV-Site.TEST:443/m/index.html?x=1", true},
      {"https://user@qiv-site.test/", true},
      {"https://mirror.qiv-site.test/?from=qiv-site.test", false},
      {"https://qiv-site.test.example/", false},
      {"https://example.test/qiv-site.test", false},
      {"https://example.test/#qiv-site.test", false},
      {"https://qiv-site.test@example.test/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [url, site] : cases) EXPECT_EQ(e::url_is_site(url), site) << url;
}

TEST(SessionSnapshot, TakesRestoresAndJudgesTheLearnedSession) {
  // The site session is process-wide, so it is saved here and put back at the end for the tests
  // that follow.
  const core::SiteSession before = core::site_session();
  core::set_site_session({"u1", "v1", "", "https://qiv-site.test/transform.php?ver=v1"});
  const Json snap = e::_session_snapshot();
  EXPECT_EQ(snap, (Json{{"uid", "u1"}, {"ver", "v1"}, {"ts", ""}, {"url", "https://qiv-site.test/transform.php?ver=v1"}}));
  EXPECT_TRUE(e::_session_snapshot_complete(snap));  // ts may be empty

  // Resetting must leave a default-constructed session, and a snapshot of that must not count as
  // complete.
  e::_reset_learned_session();
  EXPECT_EQ(core::site_session(), core::SiteSession{});
  const Json empty = e::_session_snapshot();
  EXPECT_FALSE(e::_session_snapshot_complete(empty));

  e::_restore_session_snapshot(snap);
  EXPECT_EQ(core::site_session().session_uid, "u1");
  for (const Json& ignored : {Json(), Json::array({"u"}), Json("u")}) {
    e::_restore_session_snapshot(ignored);
    EXPECT_EQ(core::site_session().transform_url, "https://qiv-site.test/transform.php?ver=v1");
    EXPECT_FALSE(e::_session_snapshot_complete(ignored));
  }
  // Restoring writes the number 7 as the text "7", turns the non-string ver into empty, and fills
  // the missing ts with empty.
  e::_restore_session_snapshot(Json{{"uid", 7}, {"ver", false}, {"url", "x"}});
  EXPECT_EQ(core::site_session(), (core::SiteSession{"7", "", "", "x"}));
  EXPECT_FALSE(e::_session_snapshot_complete(Json{{"uid", 7}, {"ver", ""}, {"url", "x"}}));

  e::_restore_session_snapshot(empty);  // an empty snapshot empties the session
  EXPECT_EQ(core::site_session(), core::SiteSession{});
  core::set_site_session(before);
}

// Each value holds the other marker and quote characters. The result has each marker replaced
// once, and no marker inside an inserted value is replaced. The second check shows that a value
// equal to its own marker is not replaced again.
TEST(ScriptMarkers, ValuesNeverReachOneAnother) {
  const std::string script = "u=__USERNAME__; p=__PASSWORD__;";
  const std::string user = Json("a__PASSWORD__\"\\").dump();
  const std::string pass = Json("__USERNAME__'x").dump();
  EXPECT_EQ(e::fill_script_markers(script, {{"__USERNAME__", user}, {"__PASSWORD__", pass}}),
            "u=" + user + "; p=" + pass + ";");
  EXPECT_EQ(e::fill_script_markers("__A____A__", {{"__A__", "__A__"}}), "__A____A__");
}

TEST(LoginAnswer, CarriesOnlyTheFlagsOfTheirKind) {
  const Json page_answer = {{"loginPage", true},       {"ready", "yes"},         {"submitted", true},
                            {"source", "saved"},       {"visibleInputCount", 3}, {"userType", "tel"},
                            {"username", "someone"},   {"password", "secret"},   {"value", "secret"},
                            {"passwordFilled", 1}};
  // From this answer only loginPage, submitted, source, visibleInputCount and userType survive.
  // Credentials, value, ready and passwordFilled are all dropped.
  EXPECT_EQ(e::login_answer(page_answer), (Json{{"loginPage", true}, {"submitted", true}, {"source", "saved"},
                                                {"visibleInputCount", 3}, {"userType", "tel"}}));
  // A non-object answer gives an empty object.
  EXPECT_EQ(e::login_answer(Json::array({1})), Json::object());
}

TEST(LoginScripts, HoldTheValuesAsLiteralsAndTheSiteHost) {
  ScopedEnv env;
  env.set("QIV_SITE_HOST", "qiv-site.test");
  // Both credentials carry quotes, backslashes and the other marker. The script must hold them as
  // escaped string literals, unchanged, next to the host taken from QIV_SITE_HOST.
  const std::string script = e::saved_account_login_script("a\"b__PASSWORD__", "p'\\__USERNAME__");
  EXPECT_NE(script.find(R"(var USERNAME = "a\"b__PASSWORD__", PASSWORD = "p'\\__USERNAME__";)"), std::string::npos);
  EXPECT_NE(script.find(R"(var HOST = "qiv-site.test";)"), std::string::npos);
  // The boolean argument appears in the script as the CREDENTIAL_ERROR literal.
  EXPECT_NE(e::browser_login_script(true).find("var CREDENTIAL_ERROR = true;"), std::string::npos);
  EXPECT_NE(e::browser_login_script(false).find("var CREDENTIAL_ERROR = false;"), std::string::npos);
}

}  // namespace
}  // namespace qiv::test
