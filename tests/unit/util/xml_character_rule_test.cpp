// The one character rule of XML replies, seen through every reply reader: the site's
// quote, bet, wagers and ticket-status readers and both game-list readers accept and
// refuse the same replies.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"
#include "qiv_single_bet_test_v1_5/bet_reply.hpp"
#include "qiv_single_bet_test_v1_5/dangerous_status.hpp"
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/reply_error.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"
#include "util/xml_characters.hpp"

namespace {

namespace bet = qiv_single_bet_test_v1_5;
namespace feed = qiv_rule_runner_v3_3;

// One reply reader under test, with a label for failure output.
struct Reader {
  const char* name;
  // Whether the reader took a reply of its own shape holding `inner`.
  std::function<bool(const std::string& inner)> accepts;
};

// Runs read and reports false only when it throws Error; any other exception passes through and
// fails the test.
template <class Error, class F>
bool accepted_unless(F read) {
  try {
    read();
    return true;
  } catch (const Error&) {
    return false;
  }
}

const Reader kReaders[] = {
    {"ticket status",
     [](const std::string& x) {
       // The ticket-status reader counts as accepting when it still finds status N for ticket 5
       // after the inserted text.
       return bet::parse_dangerous_status("<r>" + x + "<status_N><ticket id=\"5\"/></status_N></r>", "5") == "N";
     }},
    {"quote",
     [](const std::string& x) {
       // The quote reader gets an order-view reply with code 501; accepting means no
       // ReplyFormatError was thrown.
       return accepted_unless<bet::ReplyFormatError>(
           [&] { bet::parse_order_view("<serverresponse><code>501</code>" + x + "</serverresponse>"); });
     }},
    {"wagers",
     [](const std::string& x) {
       return accepted_unless<bet::ReplyFormatError>(
           [&] { bet::parse_today_wagers("<r><wagers><w_id>9</w_id></wagers>" + x + "</r>"); });
     }},
    {"bet", [](const std::string& x) { return bet::parse_bet_response("<r><code>560</code>" + x + "</r>")["code"] == "560"; }},
    {"live list",
     [](const std::string& x) {
       // Both game-list readers report a refused reply with XmlParseError.
       return accepted_unless<feed::XmlParseError>([&] { feed::parse_live_games("<serverresponse>" + x + "</serverresponse>"); });
     }},
    {"pre-match list",
     [](const std::string& x) {
       return accepted_unless<feed::XmlParseError>(
           [&] { feed::parse_prematch_games("<serverresponse>" + x + "</serverresponse>"); });
     }},
};

TEST(XmlCharacterRule, EveryReaderAcceptsAndRefusesTheSameReplies) {
  // Character references inside comments, CDATA and processing instructions are not checked, an
  // escaped &amp;#0; is plain text, and raw tab, carriage return and line feed are allowed.
  const char* accepted[] = {"<!-- &# -->",        "<!-- &#0; -->",     "<![CDATA[A &# B &#0;]]>", "<?pi &#?>",
                            "<?pi &#0;?>",        "&#65;&#x4E2D;",     "&#x10FFFF;",              "&amp;#0;",
                            "\t\r\n x",           "\x7F\xC2\x85 中"};
  // Refused are references to code point 0, a surrogate or a value above U+10FFFF, references with
  // no semicolon, no digits or bad hex digits, raw disallowed bytes, and bad references placed
  // after a closed comment, instruction or CDATA section.
  const char* refused[] = {"&#0;",      "&#xD800;",  "&#1114112;", "&#x41",       "&#;",   "&#xG;",
                           "\x01",      "\xEF\xBF\xBE", "<!-- x -->&#;", "<?pi ?>&#x1F;",
                           "<![CDATA[x]]>&#0;"};
  // Every reader must agree with every case, so a reader that departs from the shared rule fails
  // here under its own name.
  for (const Reader& r : kReaders) {
    for (const char* x : accepted) EXPECT_TRUE(r.accepts(x)) << r.name << ": " << x;
    for (const char* x : refused) EXPECT_FALSE(r.accepts(x)) << r.name << ": " << x;
  }
}

TEST(XmlCharacterRule, TheCheckerItself) {
  // The explicit length keeps the NUL byte inside the view; a plain char pointer would end at it.
  EXPECT_TRUE(qiv::xml::character_problem(std::string_view("<a>\0</a>", 8)));
  EXPECT_TRUE(qiv::xml::character_problem("<a>\xff</a>"));
  // With a document type declaration, markup can hide in entity values: every reference counts.
  EXPECT_TRUE(qiv::xml::character_problem("<!DOCTYPE a [<!ENTITY e \"<!--\">]><a>&#0;<!-- --></a>"));
  // Empty text reports no character problem; refusing an empty document is left to the parser.
  EXPECT_FALSE(qiv::xml::character_problem(""));
}

}  // namespace
