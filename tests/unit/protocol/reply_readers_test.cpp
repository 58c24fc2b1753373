/*
 * Pins each reply reader to exact results on fixed inputs. parse_order_view turns an XML quote
 * into a 16-field string record in a fixed key order, and is_bettable and quote_stake_limits judge
 * that record. parse_today_wagers reads wager lists from JSON or XML, while read_today_wagers also
 * refuses replies that do not show a list. parse_bet_response yields an empty object, a JSON
 * object, XML fields or raw text. parse_dangerous_status reports which status code lists a given
 * ticket.
 */
#include <gtest/gtest.h>

#include "qiv_single_bet_test_v1_5/bet_reply.hpp"
#include "qiv_single_bet_test_v1_5/dangerous_status.hpp"
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/reply_error.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::Json;

// A complete quote: an XML declaration, whitespace in gold_gmin that must be trimmed, and
// league_name, team_name_h and team_name_c, which come out as league, home and away.
const char* kFullQuote =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<serverresponse>\n"
    "  <code>501</code><gold_gmin> 50 </gold_gmin><gold_gmax>5000</gold_gmax><maxcredit>10000</maxcredit>\n"
    "  <con>0</con><ratio>-50</ratio><ioratio>0.95</ioratio><spread>0.5/1</spread><strong>H</strong>\n"
    "  <league_name>英超</league_name><team_name_h>阿森纳</team_name_h><team_name_c>切尔西</team_name_c>\n"
    "  <score>1 - 0</score><fast_check>REH</fast_check><important>Y</important><ptype>X</ptype>\n"
    "</serverresponse>";

TEST(OrderView, ReadsEveryFieldInRecordOrder) {
  QuoteRecord q = parse_order_view(kFullQuote);
  Json expected = {{"code", "501"},       {"gold_gmin", "50"}, {"gold_gmax", "5000"}, {"maxcredit", "10000"},
                   {"con", "0"},          {"ratio", "-50"},    {"ioratio", "0.95"},   {"spread", "0.5/1"},
                   {"strong", "H"},       {"league", "英超"},  {"home", "阿森纳"},    {"away", "切尔西"},
                   {"score", "1 - 0"},    {"fast_check", "REH"}, {"important", "Y"},  {"ptype", "X"}};
  EXPECT_EQ(q, expected);
  EXPECT_EQ(q.dump(), expected.dump());  // key order too
  // Filled ioratio and fast_check make this quote bettable.
  EXPECT_TRUE(is_bettable(q));
}

TEST(OrderView, PartialAndOddReplies) {
  struct Case {
    const char* name;
    const char* reply;
    Json expect;  // keys to check
    bool bettable;
  } cases[] = {
      {"no important", "<r><ioratio>0.9</ioratio><fast_check>X</fast_check></r>",
       {{"important", "N"}, {"ptype", ""}, {"code", ""}}, true},
      {"blank important", "<r><important> \t </important></r>", {{"important", "N"}}, false},
      {"two ioratio", "<r><ioratio> 0.80 </ioratio><ioratio>0.99</ioratio></r>", {{"ioratio", "0.80"}}, false},
      {"odds without option code", "<r><ioratio>0.9</ioratio><fast_check></fast_check></r>",
       {{"ioratio", "0.9"}, {"fast_check", ""}}, false},
      {"other shape", "<html><body>维护中</body></html>", {{"ioratio", ""}, {"important", "N"}, {"home", ""}}, false},
      {"nested child gives its leading text", "<r><spread>2.5<x>junk</x>tail</spread></r>", {{"spread", "2.5"}},
       false},
      {"grandchildren are not fields", "<r><wrap><ioratio>0.9</ioratio></wrap></r>", {{"ioratio", ""}}, false},
      {"root's own tag is not a field", "<ioratio>0.9</ioratio>", {{"ioratio", ""}}, false},
  };
  for (const Case& c : cases) {
    QuoteRecord q = parse_order_view(c.reply);
    EXPECT_EQ(q.size(), 16u) << c.name;
    for (auto& [k, v] : c.expect.items()) EXPECT_EQ(q[k], v) << c.name << " " << k;
    EXPECT_EQ(is_bettable(q), c.bettable) << c.name;
  }
}

TEST(OrderView, MalformedRepliesFail) {
  // Empty or blank text, non-XML, unbalanced tags, a character reference to code point 0, two
  // roots and JSON all throw instead of giving an empty record.
  for (const char* reply : {"", "   ", "not xml", "<r><ioratio>0.9</r>", "<r><ioratio>0.9&#0;5</ioratio></r>", "<r/><r/>", "{\"code\":1}"}) {
    EXPECT_THROW(parse_order_view(reply), ReplyFormatError) << reply;
  }
}

// A minimum that is empty or 0 reads as 0. A missing, zero, negative or unreadable maximum, a
// negative or unreadable minimum, or a minimum above the maximum gives no limits at all. Numbers
// are trimmed and may use an exponent, so 1e3 reads as 1000.
TEST(OrderView, StakeLimitsNeverWidenIntoAnUnlimitedRange) {
  struct Case {
    const char* gmin;
    const char* gmax;
    std::optional<std::pair<double, double>> limits;
  } cases[] = {
      {"50", "5000", std::make_pair(50.0, 5000.0)},
      {" 50.9 ", "1e3", std::make_pair(50.9, 1000.0)},
      {"", "500", std::make_pair(0.0, 500.0)},
      {"0", "500", std::make_pair(0.0, 500.0)},
      {"50", "", std::nullopt},
      {"", "", std::nullopt},
      {"50", "0", std::nullopt},
      {"50", "-1", std::nullopt},
      {"50", "abc", std::nullopt},
      {"-1", "500", std::nullopt},
      {"x", "500", std::nullopt},
      {"600", "500", std::nullopt},
  };
  for (const Case& c : cases) {
    QuoteRecord q = parse_order_view(std::string("<r><gold_gmin>") + c.gmin + "</gold_gmin><gold_gmax>" + c.gmax +
                                     "</gold_gmax></r>");
    auto got = quote_stake_limits(q);
    ASSERT_EQ(got.has_value(), c.limits.has_value()) << c.gmin << "/" << c.gmax;
    if (got) {
      EXPECT_DOUBLE_EQ(got->min, c.limits->first);
      EXPECT_DOUBLE_EQ(got->max, c.limits->second);
    }
  }
  // Records without the fields, and values that are not objects, also give no limits.
  EXPECT_FALSE(quote_stake_limits(Json::object()));
  EXPECT_FALSE(quote_stake_limits(Json()));
}

TEST(TodayWagers, JsonForm) {
  struct Case {
    const char* reply;
    Json expect;
  } cases[] = {
      {"", Json::array()},
      {" \n\t", Json::array()},
      {"{}", Json::array()},
      {"{\"wagers\": {\"w_id\": \"1\"}}", Json::array()},
      {"{\"wagers\": null}", Json::array()},
      {"{\"wagers\": []}", Json::array()},
      {"  {\"code\":\"ok\",\"wagers\":[{\"w_id\":123,\"gold\":50.0,\"type\":\"H\"},\"odd\",{}]}  ",
       Json::array({{{"w_id", 123}, {"gold", 50.0}, {"type", "H"}}, "odd", Json::object()})},
  };
  for (const Case& c : cases) {
    auto got = parse_today_wagers(c.reply);
    EXPECT_EQ(Json(got), c.expect) << c.reply;
  }
}

TEST(TodayWagers, XmlForm) {
  const char* reply =
      "<serverresponse><code>x</code>"
      "<wagers><w_id> OU123-45 </w_id><gid>9001</gid><type>H</type><gold>50</gold><type>C</type></wagers>"
      "<list><wagers><w_id>2</w_id><ball_act_ret>确认<b>bold</b>tail</ball_act_ret><empty/></wagers></list>"
      "<wagers/>"
      "</serverresponse>";
  auto got = parse_today_wagers(reply);
  // In the first record the values are trimmed, and the later type C replaces H. A wagers element
  // nested in list still counts. ball_act_ret keeps only the text before its child, an empty
  // element gives an empty string, and a self-closing wagers gives an empty record.
  Json expect = Json::array({
      {{"w_id", "OU123-45"}, {"gid", "9001"}, {"type", "C"}, {"gold", "50"}},
      {{"w_id", "2"}, {"ball_act_ret", "确认"}, {"empty", ""}},
      Json::object(),
  });
  EXPECT_EQ(Json(got), expect);
  EXPECT_EQ(Json(got).dump(), expect.dump());  // a replaced tag keeps its first place
  // The root itself never counts, nested wagers each count in document order.
  EXPECT_TRUE(parse_today_wagers("<wagers><w_id>1</w_id></wagers>").empty());
  auto nested = parse_today_wagers("<r><wagers><w_id>1</w_id><wagers><w_id>2</w_id></wagers></wagers></r>");
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(wager_id(nested[0]), "1");
  EXPECT_EQ(wager_id(nested[1]), "2");
}

TEST(TodayWagers, MalformedRepliesFail) {
  // Broken JSON, trailing text, unclosed XML and a top-level JSON array all throw.
  for (const char* reply : {"{", "{\"wagers\": [}", "{\"a\":1} trailing", "plain text", "<r><wagers></r>", "[1,2]"}) {
    EXPECT_THROW(parse_today_wagers(reply), ReplyFormatError) << reply;
  }
}

// read_today_wagers throws whenever the reply does not itself show the wagers list. For example,
// an XML reply with only a code element is refused, though it holds no wagers elements to misread.
TEST(TodayWagers, OnlyTheListShapeProvesTheList) {
  // Replies that prove which wagers exist, possibly none.
  EXPECT_TRUE(read_today_wagers("{\"code\":\"ok\",\"wagers\":[]}").empty());
  EXPECT_EQ(read_today_wagers("{\"wagers\":[{\"w_id\":\"OU1\"}]}").size(), 1u);
  EXPECT_EQ(read_today_wagers("<serverresponse><wagers><w_id>OU1</w_id></wagers></serverresponse>").size(), 1u);
  // Replies that prove nothing: empty, an error or logged-out answer, JSON without the list.
  struct Case {
    const char* reply;
    const char* message_part;
  } cases[] = {
      {"", "返回为空"},
      {"  \r\n", "返回为空"},
      {"<serverresponse><code>error</code><msg>doubleLogin</msg></serverresponse>", "doubleLogin"},
      {"<serverresponse><code>ok</code></serverresponse>", "不是注单列表"},
      {"{\"code\":\"error\",\"msg\":\"uid=abc123 expired\"}", "uid=***REDACTED***"},
      {"{\"wagers\": null}", "不是注单列表"},
      {"{\"wagers\": {\"w_id\": \"1\"}}", "不是注单列表"},
      {"[1,2]", "不是有效的XML"},
      {"{", "不是有效的JSON"},
  };
  // ADD_FAILURE marks a reply that was wrongly accepted. Only ReplyFormatError is caught, so any
  // other exception also fails the test.
  for (const Case& c : cases) {
    try {
      read_today_wagers(c.reply);
      ADD_FAILURE() << c.reply;
    } catch (const ReplyFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(TodayWagers, WagerIdTextForm) {
  struct Case {
    Json wager;
    const char* id;
  } cases[] = {
      {{{"w_id", 123}}, "123"},       {{{"w_id", "OU123"}}, "OU123"}, {{{"w_id", 12.5}}, "12.5"},
      {{{"w_id", ""}}, ""},           {{{"w_id", nullptr}}, ""},      {{{"w_id", false}}, ""},
      {{{"w_id", 0}}, ""},            {{{"w_id", 0.0}}, ""},          {{{"w_id", true}}, "True"},
      {{{"gid", 1}}, ""},             {Json::object(), ""},           {Json("text"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(wager_id(c.wager), c.id) << c.wager.dump();
}

TEST(BetReply, FourShapes) {
  // Blank text, including the ideographic space U+3000, gives an empty object. A JSON object is
  // returned as parsed, null values included.
  EXPECT_EQ(parse_bet_response(""), Json::object());
  EXPECT_EQ(parse_bet_response(" \r\n\u3000"), Json::object());
  EXPECT_EQ(parse_bet_response(" {\"code\":\"560\",\"ticket_id\":null} "), (Json{{"code", "560"}, {"ticket_id", nullptr}}));
  // Broken JSON and a JSON array are not objects, so they fall back to trimmed raw text.
  EXPECT_EQ(parse_bet_response("{\"code\": 5"), (Json{{"raw", "{\"code\": 5"}}));
  EXPECT_EQ(parse_bet_response("[1,2]"), (Json{{"raw", "[1,2]"}}));
  EXPECT_EQ(parse_bet_response("  系统繁忙  "), (Json{{"raw", "系统繁忙"}}));

  std::string long_text(2500, 'x');
  // A leading multi-byte character shows that the 2000 limit counts characters, so the cut never
  // splits one.
  long_text = "中" + long_text;
  Json raw = parse_bet_response(long_text);
  ASSERT_EQ(raw.size(), 1u);
  std::string kept = raw["raw"];
  EXPECT_EQ(kept.size(), 3u + 1999u);  // 2000 characters, the first one three bytes

  // Every key in kBetReplyKeys is present, with error_msg empty when absent, and code comes first.
  // Unknown tags such as extra are added, trimmed, which makes 17 keys here.
  Json xml = parse_bet_response(
      "<serverresponse><code>560</code><extra> e </extra><ticket_id>77<inner>9</inner></ticket_id>"
      "<msg>a</msg><msg>b</msg></serverresponse>");
  EXPECT_EQ(xml["code"], "560");
  EXPECT_EQ(xml["extra"], "e");
  EXPECT_EQ(xml["ticket_id"], "77");  // has children: only its leading text
  EXPECT_EQ(xml["msg"], "b");         // leaf children: a later one replaces
  EXPECT_EQ(xml["error_msg"], "");
  for (const char* key : kBetReplyKeys) EXPECT_TRUE(xml.contains(key)) << key;
  EXPECT_EQ(xml.begin().key(), "code");
  EXPECT_EQ(xml.size(), 17u);
}

TEST(DangerousStatus, FindsTheCodeThatListsTheTicket) {
  struct Case {
    const char* name;
    const char* reply;
    Json ticket;
    const char* code;
  } cases[] = {
      {"listed under N", "<r><status_N><ticket id=\"123\"/></status_N></r>", "123", "N"},
      {"number id", "<r><list><status_R><ticket id=\"123\"/></status_R></list></r>", 123, "R"},
      {"N before 7", "<r><status_7><ticket id=\"5\"/></status_7><status_N><ticket id=\"5\"/></status_N></r>", "5",
       "N"},
      {"A first", "<r><status_R><ticket id=\"5\"/></status_R><status_A><ticket id=\"5\"/></status_A></r>", "5", "A"},
      {"only the first ticket of a code counts",
       "<r><status_8><ticket id=\"1\"/><ticket id=\"5\"/></status_8></r>", "5", ""},
      {"first ticket of a code across elements",
       "<r><status_8><ticket id=\"1\"/></status_8><status_8><ticket id=\"5\"/></status_8></r>", "5", ""},
      {"ticket directly under root", "<r><ticket id=\"5\"/></r>", "5", ""},
      {"root is the status element", "<status_A><ticket id=\"5\"/></status_A>", "5", ""},
      {"spaces around id", "<r><status_A><ticket id=\" 5 \"/></status_A></r>", "5", ""},
      {"no id attribute", "<r><status_A><ticket/></status_A></r>", "5", ""},
      {"unknown code", "<r><status_X><ticket id=\"5\"/></status_X></r>", "5", ""},
      {"grandchild ticket", "<r><status_A><x><ticket id=\"5\"/></x></status_A></r>", "5", ""},
      {"empty reply", "", "5", ""},
      {"plain text", "ok", "5", ""},
      {"malformed", "<r><status_A><ticket id=\"5\"></r>", "5", ""},
      {"id given twice", "<r><status_A><ticket id=\"1\" id=\"5\"/></status_A></r>", "1", ""},
      {"control character", "<r><status_A><ticket id=\"5\"/>\x02</status_A></r>", "5", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_dangerous_status(c.reply, c.ticket), c.code) << c.name;
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
