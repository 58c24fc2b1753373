/*
 * Checks, row by row, three helpers: the classifier that maps a fetched-page record to one probe
 * word, the function that reduces an error value or exception to a short type word, and the HTML
 * character-reference decoder. Every row streams its name or input into the failure message, so a
 * mismatch points at one row.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/websocket.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "util/html_text.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// Builds the record the classifier reads. The defaults give a 200 status, a UTF-8 HTML type and a
// url on the site's own address, so a row changes only the field it tests.
Json page(const std::string& html, int status = 200, const std::string& type = "text/html; charset=utf-8",
          std::string url = "") {
  if (url.empty()) url = r::QIV_URL() + "?v=1";
  return {{"http", status}, {"url", url}, {"content_type", type}, {"html", html}};
}

// Gives a complete skeleton. The "no closing html" row shows that a page without the closing tag
// yields unknown.
std::string doc(const std::string& body, const std::string& head = "") {
  return "<html><head>" + head + "</head><body>" + body + "</body></html>";
}

// Mixed quotes and a spaced, upper-case ID attribute, so the rows also check that attribute
// matching tolerates these forms.
const std::string kLogin = R"(<input id="usr"><input id='pwd'><div ID = "btn_login">Login</div>)";
const std::string kShell = R"(<div id="main"></div><div id="bottom_show"></div><div id="menu_betslip"></div>)";
// The "bootstrap missing one text" row drops the variable and gets document, so bootstrap needs
// all three texts as well as the login ids.
const std::string kBootstrapScript =
    "<script>function getWebUrl(){} function goToUrl(){} var sub_doubleLogin='';</script>";

TEST(SiteResponseClass, ClassifiesEachResponseByTheTable) {
  struct Case {
    const char* name;
    Json response;
    const char* word;
  };
  // Repeated spaces and capitals still give maintenance, so the phrase is matched after folding
  // both.
  const std::string maintenance_en = "System   Maintenance. Service disruption period 10:00.";
  // Read across the rows: a 503 status, a JSON type, a foreign host, an empty body or a body
  // beyond the length limit gives unknown whatever the text. Maintenance text counts only as
  // visible text, so it is ignored inside style, comments or a closed script, yet a challenge
  // marker is found even in a script. Visible maintenance text outranks the login ids, and the
  // short phrase alone does not count.
  const std::vector<Case> cases = {
      {"not a record", Json::array(), r::PROBE_UNKNOWN},
      {"null", Json(nullptr), r::PROBE_UNKNOWN},
      {"fetch timeout", {{"error_kind", "FETCH_TIMEOUT"}}, r::PROBE_NETWORK_ERROR},
      {"503 with maintenance", page(doc("网站正在进行系统维护"), 503), r::PROBE_UNKNOWN},
      {"charset in any case", page(doc("网站正在进行系统维护"), 200, "Text/HTML; Charset=UTF-8"), r::PROBE_MAINTENANCE},
      {"json type", page(doc("网站正在进行系统维护"), 200, "application/json"), r::PROBE_UNKNOWN},
      {"another host", page(doc(kLogin), 200, "text/html", "https://other.test/"), r::PROBE_UNKNOWN},
      {"no closing html", page("<body>" + kLogin), r::PROBE_UNKNOWN},
      {"empty body", page(""), r::PROBE_UNKNOWN},
      {"too long", page(doc(std::string(r::PC_MAINTENANCE_BODY_LIMIT, 'a'))), r::PROBE_UNKNOWN},
      {"zh maintenance", page(doc("<p>网站正在进行系统维护</p>")), r::PROBE_MAINTENANCE},
      {"en maintenance lower case", page(doc("<p>" + maintenance_en + "</p>")), r::PROBE_MAINTENANCE},
      {"maintenance only in script", page(doc("<script>var t='网站正在进行系统维护';</script>" + kLogin)),
       r::PROBE_DOCUMENT},
      {"maintenance only in style", page(doc("<STYLE>/* 网站正在进行系统维护 */</STYLE>")), r::PROBE_UNKNOWN},
      {"maintenance only in comment", page(doc("<!--\n网站正在进行系统维护\n-->")), r::PROBE_UNKNOWN},
      {"maintenance by references", page(doc("&#32593;&#31449;&#x6B63;&#x5728;&#36827;&#34892;&#31995;&#32479;&#32500;&#25252;")),
       r::PROBE_MAINTENANCE},
      {"zh short alone is no maintenance", page(doc("系统维护" + kLogin)), r::PROBE_DOCUMENT},
      {"maintenance before login ids", page(doc("网站正在进行系统维护" + kLogin)), r::PROBE_MAINTENANCE},
      {"challenge marker in script", page(doc("<script>var a='cf-chl-opt';</script>")), r::PROBE_CHALLENGE},
      {"access denied only in script", page(doc("<script>'ACCESS DENIED'</script>" + kLogin)), r::PROBE_DOCUMENT},
      {"bad gateway text", page(doc("<h1>502 Bad Gateway</h1>")), r::PROBE_CHALLENGE},
      {"bootstrap with login ids", page(doc(kLogin + kBootstrapScript, "<title> Welcome </title>")),
       r::PROBE_BOOTSTRAP},
      {"bootstrap missing one text",
       page(doc(kLogin + "<script>function getWebUrl(){} function goToUrl(){}</script>", "<title>Welcome</title>")),
       r::PROBE_DOCUMENT},
      {"login page", page(doc(kLogin)), r::PROBE_DOCUMENT},
      {"logged-in shell", page(doc(kShell)), r::PROBE_DOCUMENT},
      {"ids in a script only", page(doc("<script>'<div id=\"usr\" id=\"pwd\" id=\"btn_login\">'</script>")),
       r::PROBE_UNKNOWN},
      {"unclosed script keeps its text", page(doc("<script>网站正在进行系统维护")), r::PROBE_MAINTENANCE},
      {"plain page", page(doc("hello")), r::PROBE_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(r::_pc_classify_maintenance_site_response(c.response), c.word) << c.name;
}

TEST(SiteResponseClass, ErrorTypesAreShortSafeWords) {
  struct Case {
    Json value;
    const char* type;
  };
  // A value is kept only when it is one word of at most 64 characters that does not start with a
  // digit. A net:: code is picked out of a longer message. Anything else, including null, empty
  // and non-ASCII text, becomes UNCLASSIFIED_ERROR.
  const std::vector<Case> cases = {
      {"TypeError: net::ERR_CONNECTION_RESET at fetch (net::ERR_FAILED)", "net::ERR_CONNECTION_RESET"},
      {"FETCH_TIMEOUT", "FETCH_TIMEOUT"},
      {"_x", "_x"},
      {"two words", "UNCLASSIFIED_ERROR"},
      {"", "UNCLASSIFIED_ERROR"},
      {nullptr, "UNCLASSIFIED_ERROR"},
      {std::string(64, 'a'), nullptr},
      {std::string(65, 'a'), "UNCLASSIFIED_ERROR"},
      {"9lives", "UNCLASSIFIED_ERROR"},
      {"密码 wrong\r\n", "UNCLASSIFIED_ERROR"},
  };
  for (const auto& c : cases) {
    // A null type means the value itself is expected back, so the 64-character row shows that the
    // limit is inclusive.
    const std::string expected = c.type ? c.type : c.value.get<std::string>();
    EXPECT_EQ(r::_pc_maintenance_error_type(c.value), expected) << c.value.dump();
  }
  // A failure is named by its kind, never by its message.
  EXPECT_EQ(r::_pc_maintenance_error_type(platform::WebSocketTimeout("password=canary")), "WebSocketTimeout");
  // The standard exception is named without its namespace.
  EXPECT_EQ(r::_pc_maintenance_error_type(std::runtime_error("secret")), "runtime_error");
}

TEST(HtmlReferences, DecodeAsHtml5Does) {
  // These rows follow HTML5 rules. A known name without its semicolon is decoded and the rest is
  // kept, so &notit; keeps "it;". Numeric references take decimal or hex, with either case of x
  // and an optional semicolon. Null, surrogate and out-of-range code points become the replacement
  // character, &#128; and &#x9f; are remapped as HTML5 lists, and code point 1 is dropped. Unknown
  // names and empty numeric forms stay as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&amp;&lt;&gt;&quot;&#39;", "&<>\"'"},
      {"&ampx &notit; &notin;", "&x \xC2\xACit; \xE2\x88\x89"},
      {"&#x41;&#65&#X42;", "AAB"},
      {"&#0;&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#128;&#x9f;", "\xE2\x82\xAC\xC5\xB8"},
      {"&#1;x", "x"},
      {"&unknown; & &#; &#x;", "&unknown; & &#; &#x;"},
      {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qiv::html::unescape(in), out) << in;
}

}  // namespace
}  // namespace qiv::test
