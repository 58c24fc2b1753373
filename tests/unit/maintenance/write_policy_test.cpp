/*
 * Checks the predicate that decides whether a request seen during a maintenance probe may go out,
 * given a description with url, method and body fields. with_host first swaps the placeholder for
 * the configured site host, so the rows hold whatever host the settings give. The second test only
 * requires that malformed descriptions get an answer instead of an exception.
 */
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/maintenance/write_policy.hpp"
#include "util/base64.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

using qiv_pc_mobile_runner::_pc_maintenance_probe_request_allowed;

struct PolicyCase {
  const char* name;
  Json request;  // "{HOST}" in url stands for the site host
  bool allowed;
};

// Replaces every placeholder, since one url may hold it more than once. A description without a
// url is returned as is, so the empty-description row stays empty.
Json with_host(Json request) {
  if (request.contains("url")) {
    std::string url = request["url"];
    const std::string host = qiv::settings::site_host();
    // 6 is the placeholder's length, so only the marker itself is replaced.
    for (auto at = url.find("{HOST}"); at != std::string::npos; at = url.find("{HOST}"))
      url.replace(at, 6, host);
    request["url"] = url;
  }
  return request;
}

// Rows that test other body shapes, such as postDataEntries or a missing body, build their maps by
// hand.
Json post(const std::string& url, const std::string& body) {
  return {{"url", url}, {"method", "POST"}, {"postData", body}};
}

TEST(ProbeWritePolicy, JudgesEachRequestByTheTable) {
  // A missing method counts as GET, and lower-case get or head are reads. Reads to other hosts
  // pass; on the site, a read is refused when it names the transform_nl path or any action other
  // than get_game_list, both matched without case. POST goes only to the root or to a data
  // endpoint. At the root, detection must be exactly Y, and the other fields must be those of the
  // all-fields row, with sub_doubleLogin empty. The data endpoint is a lower-case path ending in
  // transform.php with a read action such as get_game_list or get_today_wagers. There the body's
  // action beats the query's, and case matters.
  const std::vector<PolicyCase> cases = {
      // Reads of any host and scheme.
      {"script elsewhere", {{"url", "https://cdn.example.test/app.js"}, {"method", "GET"}}, true},
      {"plain http image", {{"url", "http://img.example.test/a.png"}, {"method", "GET"}}, true},
      {"site landing", {{"url", "https://{HOST}/"}}, true},
      {"lower-case head", {{"url", "https://{HOST}/x.css"}, {"method", "head"}}, true},
      {"lower-case get", {{"url", "https://{HOST}/x.css"}, {"method", "get"}}, true},
      {"empty description", Json::object(), true},
      {"read-only GET action", {{"url", "https://{HOST}/transform.php?p=get_game_list"}}, true},
      // Refused actions and paths bind GET too.
      {"GET login", {{"url", "https://{HOST}/transform.php?p=login"}}, false},
      {"GET LOGIN", {{"url", "https://{HOST}/transform.php?p=LOGIN"}}, false},
      {"GET Logout", {{"url", "https://{HOST}/?p=Logout"}}, false},
      {"GET FT_bet", {{"url", "https://{HOST}/transform.php?p=FT_bet"}}, false},
      {"GET transform_nl any case", {{"url", "https://{HOST}/app/Transform_NL.PHP"}}, false},
      // Mended: a GET carrying another action is a write in GET form.
      {"GET quote", {{"url", "https://{HOST}/transform.php?p=FT_order_view"}}, false},
      {"HEAD unknown action", {{"url", "https://{HOST}/transform.php?p=set_pref"}, {"method", "HEAD"}}, false},
      // Other methods.
      {"OPTIONS to site", {{"url", "https://{HOST}/"}, {"method", "OPTIONS"}}, false},
      {"PUT to site", {{"url", "https://{HOST}/transform.php"}, {"method", "PUT"}}, false},
      // POST to the root: detection only.
      {"root detection", post("https://{HOST}/", "detection=Y"), true},
      {"root detection, empty path", post("https://{HOST}", "detection=Y"), true},
      {"root detection, all fields", post("https://{HOST}/", "detection=Y&isapp=1&appversion=3.1&q=x&sub_doubleLogin="),
       true},
      {"root non-empty sub_doubleLogin", post("https://{HOST}/", "detection=Y&sub_doubleLogin=1"), false},
      {"root user id field", post("https://{HOST}/", "detection=Y&uid=abc"), false},
      {"root lower-case y", post("https://{HOST}/", "detection=y"), false},
      {"root detection in query", post("https://{HOST}/?detection=Y", ""), true},
      {"root without fields", post("https://{HOST}/", ""), false},
      {"root fields split at ; are one field", post("https://{HOST}/", "detection=Y;uid=1"), false},
      // POST over the wrong transport or authority.
      {"POST over http", post("http://{HOST}/transform.php", "p=get_game_list"), false},
      {"POST with port 443", post("https://{HOST}:443/transform.php", "p=get_game_list"), false},
      {"POST with user part", post("https://u@{HOST}/transform.php", "p=get_game_list"), false},
      {"POST to another host", post("https://other.test/transform.php", "p=get_game_list"), false},
      // The data endpoint.
      {"data read", post("https://{HOST}/transform.php", "p=get_game_list&ver=1"), true},
      {"data read wagers", post("https://{HOST}/transform.php", "p=get_today_wagers"), true},
      {"data read upper case", post("https://{HOST}/transform.php", "p=GET_GAME_LIST"), false},
      {"quote", post("https://{HOST}/transform.php", "p=FT_order_view"), false},
      {"data without action", post("https://{HOST}/transform.php", ""), false},
      {"upper-case endpoint", post("https://{HOST}/TRANSFORM.PHP", "p=get_game_list"), false},
      {"longer endpoint path", post("https://{HOST}/app/v2/transform.php", "p=get_game_list"), true},
      {"body wins over query", post("https://{HOST}/transform.php?p=get_game_list", "p=FT_bet"), false},
      {"login post", post("https://{HOST}/transform.php", "p=chk_login&username=a&password=canary"), false},
      {"transform_nl post", post("https://{HOST}/transform_nl.php", "p=get_game_list"), false},
      // Undecodable input.
      {"unclosed bracket in host", {{"url", "https://[::1/"}}, false},
      {"body left out by the browser",
       {{"url", "https://{HOST}/transform.php"}, {"method", "POST"}, {"hasPostData", true}}, false},
      {"body as entries",
       {{"url", "https://{HOST}/transform.php"},
        {"method", "POST"},
        {"hasPostData", true},
        {"postDataEntries", Json::array({{{"bytes", qiv::base64::encode("p=get_game_list")}}})}},
       true},
      {"bad body type", {{"url", "https://{HOST}/transform.php"}, {"method", "POST"}, {"postData", 5}}, false},
  };
  // A POST is also refused over http, with any explicit port (even 443), with a user part, or to
  // another host. An unparseable url, a body flagged but absent, or a non-text body is refused.
  // Base64 postDataEntries are decoded and judged like postData.
  for (const auto& c : cases)
    EXPECT_EQ(_pc_maintenance_probe_request_allowed(with_host(c.request)), c.allowed) << c.name;
}

// Non-object descriptions, and a url or method of the wrong JSON type, must not throw; the
// returned value is not checked here.
TEST(ProbeWritePolicy, NeverThrowsOnOddDescriptions) {
  for (const Json& odd : {Json(nullptr), Json(3), Json::array(), Json({{"url", 7}, {"method", Json::array()}})})
    EXPECT_NO_THROW(_pc_maintenance_probe_request_allowed(odd));
}

}  // namespace
}  // namespace qiv::test
