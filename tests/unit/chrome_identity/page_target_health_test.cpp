// Which DevTools targets are the site's page and how a whole list is classified
// against the identity marker.
#include "qiv_pc_chrome_identity/page_target_health.hpp"

#include <gtest/gtest.h>

namespace ci = qiv_pc_chrome_identity;

namespace qiv::test {
namespace {

// Checks which DevTools entries count as the site's page and how a whole list is classified
// against the identity marker. page builds a well-formed page entry for an id, with a loopback
// debugger socket URL, and cases then change one field at a time. _is_qiv_page_target decides
// single entries, and list_live_qiv_page_targets keeps matching entries as copies in list order.
// inspect_page_target_health combines the list, the marker's target_id and the startup flag into a
// status, a selected target and a reason.
const char* kHost = "qiv-site.test";

Json page(const std::string& id, const std::string& url) {
  return Json{{"id", id}, {"type", "page"}, {"url", url}, {"webSocketDebuggerUrl", "ws://127.0.0.1:9333/devtools/page/" + id}};
}

TEST(QivPageTarget, WhichEntriesAreTheSite) {
  Json no_ws = page("A", "https://qiv-site.test/");
  no_ws.erase("webSocketDebuggerUrl");
  Json empty_id = page("", "https://qiv-site.test/");
  Json frame = page("A", "https://qiv-site.test/");
  frame["type"] = "iframe";
  Json numeric_id = page("A", "https://qiv-site.test/");
  numeric_id["id"] = 7;
  // Each case holds an entry, the host to match it against, and whether it is the site's page.
  struct Case {
    Json item;
    std::string host;
    bool site;
  } cases[] = {
      {page("A", "https://qiv-site.test/"), kHost, true},
      {page("A", "https://QIV-Site.TEST:8443/x?y#z"), kHost, true},  // letter case and port do not matter
      {page("A", "HTTPS://qiv-site.test"), "QIV-SITE.test", true},
      {page("A", "https://user@qiv-site.test/"), kHost, true},
      {page("A", "http://qiv-site.test/"), kHost, false},  // plain http
      {page("A", "https://www.qiv-site.test/"), kHost, false},  // subdomain
      {page("A", "https://qiv-site.test.evil/"), kHost, false},
      {page("A", "https://evil/qiv-site.test"), kHost, false},
      {page("A", "https://[qiv-site.test/"), kHost, false},  // unbalanced bracket
      {page("A", "https://qiv-site.test/"), "qiv-site.test:443", false},  // a host with a port never matches
      {page("A", ""), kHost, false},
      {page("A", "https://qiv-site.test/"), "", false},
      {no_ws, kHost, false},
      {empty_id, kHost, false},
      {frame, kHost, false},
      {numeric_id, kHost, true},
      {Json::array({page("A", "https://qiv-site.test/")}), kHost, false},
      {Json("https://qiv-site.test/"), kHost, false},
      {Json(), kHost, false},
  };
  // A site page needs type page, a non-empty id, a socket URL and an https URL whose host equals
  // the target host, ignoring letter case, port and user info. A numeric id still passes, but a
  // non-object entry never does.
  for (const auto& c : cases) EXPECT_EQ(ci::_is_qiv_page_target(c.item, c.host), c.site) << c.item.dump() << " " << c.host;
}

TEST(QivPageTarget, ListReturnsCopiesInOrder) {
  Json targets = Json::array({page("A", "https://qiv-site.test/"), page("B", "https://other.test/"), 5,
                              page("C", "https://qiv-site.test/m")});
  const Json before = targets;
  // B (another host) and 5 (not an object) are dropped, leaving A and C in that order.
  Json live = ci::list_live_qiv_page_targets(targets, kHost);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0]["id"], "A");
  EXPECT_EQ(live[1]["id"], "C");
  // Changing the result leaves the input unchanged, so the returned entries are copies.
  live[0]["id"] = "changed";
  EXPECT_EQ(targets, before);
  // A null or object input yields an empty array rather than an error.
  EXPECT_EQ(ci::list_live_qiv_page_targets(Json(), kHost), Json::array());
  EXPECT_EQ(ci::list_live_qiv_page_targets(Json::object(), kHost), Json::array());
}

// Each case holds one list and one marker, whether an about:blank start is allowed, and the
// expected status, selected id and reason.
struct HealthCase {
  const char* name;
  Json targets;
  Json marker;
  bool allow_startup;
  std::string status;
  std::string selected;
  std::string reason;
};

TEST(PageTargetHealth, Decisions) {
  const Json site_a = page("A", "https://qiv-site.test/");
  const Json site_b = page("B", "https://qiv-site.test/b");
  const Json other = page("O", "https://other.test/");
  // The URL has spaces around it and mixed letter case, yet it is still treated as about:blank.
  const Json blank = page("K", "  About:Blank ");
  // marker_a names the site page A, while marker_x names an id that no case lists.
  const Json marker_a = Json{{"pid", 1}, {"target_id", "A"}};
  const Json marker_x = Json{{"target_id", "X"}};
  // With no site page the result is EMPTY, unless a lone about:blank is the only entry and startup
  // is allowed. A marker target matching a site page gives HEALTHY with that page. One site page
  // with no usable marker target, or with a marker that is not an object, is HEALTHY. One site
  // page with a different marker target is STALE_MARKER but is still selected. Two or more without
  // a match are AMBIGUOUS and nothing is selected.
  const HealthCase cases[] = {
      {"empty list", Json::array(), Json(), true, "EMPTY", "", "no connectable QIV page target is available"},
      {"missing list", Json(), marker_a, false, "EMPTY", "", "no connectable QIV page target is available"},
      {"one site page, no marker", Json::array({other, site_a}), Json(), false, "HEALTHY", "A",
       "one unique live QIV page target is available"},
      {"one site page, marker without target", Json::array({site_a}), Json{{"pid", 1}}, false, "HEALTHY", "A",
       "one unique live QIV page target is available"},
      {"one site page, marker empty target", Json::array({site_a}), Json{{"target_id", ""}}, false, "HEALTHY", "A",
       "one unique live QIV page target is available"},
      {"marker names the site page", Json::array({site_a}), marker_a, false, "HEALTHY", "A",
       "marker target_id matches a live QIV page target"},
      {"marker names another id", Json::array({site_a}), marker_x, false, "STALE_MARKER", "A",
       "marker target_id is not the unique live QIV page target"},
      {"two site pages, marker picks one", Json::array({site_b, site_a}), marker_a, false, "HEALTHY", "A",
       "marker target_id matches a live QIV page target"},
      {"two site pages, no marker", Json::array({site_a, site_b}), Json(), false, "AMBIGUOUS", "",
       "multiple QIV page targets exist without one trusted marker match"},
      {"two site pages, marker picks neither", Json::array({site_a, site_b}), marker_x, false, "AMBIGUOUS", "",
       "multiple QIV page targets exist without one trusted marker match"},
      {"marker names a page of another host", Json::array({other}), Json{{"target_id", "O"}}, true, "EMPTY", "",
       "no connectable QIV page target is available"},
      {"single about:blank while starting", Json::array({blank}), Json(), true, "STARTUP_TRANSITION", "K",
       "one about:blank page target is available during Chrome startup"},
      {"marker names the about:blank page", Json::array({blank}), Json{{"target_id", "K"}}, true, "STARTUP_TRANSITION",
       "K", "one about:blank page target is available during Chrome startup"},
      {"about:blank not allowed", Json::array({blank}), Json{{"target_id", "K"}}, false, "EMPTY", "",
       "no connectable QIV page target is available"},
      {"about:blank beside another page", Json::array({blank, other}), Json(), true, "EMPTY", "",
       "no connectable QIV page target is available"},
      {"marker not a map", Json::array({site_a}), Json::array({"A"}), false, "HEALTHY", "A",
       "one unique live QIV page target is available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The options are passed by designated fields, and allow_startup_transition is set per case.
    const Json h = ci::inspect_page_target_health(c.targets, c.marker,
                                                  {.target_host = kHost, .allow_startup_transition = c.allow_startup});
    EXPECT_EQ(h["status"], c.status);
    EXPECT_EQ(h["selected_target_id"], c.selected);
    EXPECT_EQ(h["reason"], c.reason);
    // When nothing is selected, selected_target is null rather than missing.
    if (c.selected.empty()) EXPECT_TRUE(h["selected_target"].is_null());
    else EXPECT_EQ(h["selected_target"]["id"], c.selected);
  }
}

TEST(PageTargetHealth, RecordShapeIdListsAndCopies) {
  Json no_ws = page("N", "https://qiv-site.test/");
  no_ws["webSocketDebuggerUrl"] = "";
  Json worker = page("W", "https://qiv-site.test/");
  worker["type"] = "service_worker";
  // Two entries share id A. no_ws has an empty socket URL, worker is not a page, "junk" is a
  // string, and H uses plain http.
  Json targets = Json::array({page("A", "https://qiv-site.test/"), page("A", "https://qiv-site.test/2"), no_ws, worker,
                              "junk", page("H", "http://qiv-site.test/")});
  const Json before = targets;
  Json h = ci::inspect_page_target_health(targets, Json{{"target_id", "A"}}, {.target_host = kHost});
  std::vector<std::string> keys;
  for (auto it = h.begin(); it != h.end(); ++it) keys.push_back(it.key());
  // The record's keys come in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "live_target_ids", "qiv_target_ids", "selected_target_id",
                                            "selected_target", "marker_target_id", "reason"}));
  // live_target_ids lists every connectable page whatever its host, so the http page H is in it.
  // qiv_target_ids keeps only the https site pages, duplicates included.
  EXPECT_EQ(h["live_target_ids"], Json::array({"A", "A", "H"}));
  EXPECT_EQ(h["qiv_target_ids"], Json::array({"A", "A"}));
  EXPECT_EQ(h["marker_target_id"], "A");
  EXPECT_EQ(h["selected_target"]["url"], "https://qiv-site.test/");  // the first of two with the marker's id
  // Changing the selected target leaves the input list unchanged.
  h["selected_target"]["url"] = "changed";
  EXPECT_EQ(targets, before);
}

}  // namespace
}  // namespace qiv::test
