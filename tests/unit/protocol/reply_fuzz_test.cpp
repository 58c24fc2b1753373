// Random and mutated bytes fed to every reply reader: each either returns a record of
// its documented shape or (where the reader may fail) throws ReplyFormatError, and
// every record it returns can be written as JSON.
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qiv_single_bet_test_v1_5/bet_reply.hpp"
#include "qiv_single_bet_test_v1_5/dangerous_status.hpp"
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/reply_error.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"
#include "util/text.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::Json;

// Seeds for mutate: an XML quote, JSON and XML wager lists, a bet reply with a nested ticket_id, a
// status list, and a reply using DOCTYPE, entities, CDATA, comments and processing instructions.
const std::vector<std::string> kSeeds = {
    "<r><code>501</code><gold_gmin>50</gold_gmin><gold_gmax>5000</gold_gmax><ioratio>0.95</ioratio>"
    "<fast_check>REH</fast_check><important>Y</important><team_name_h>阿森纳</team_name_h></r>",
    "{\"wagers\":[{\"w_id\":\"OU123\",\"gid\":\"9001\",\"gold\":50,\"type\":\"H\",\"bet_wtype\":\"RE\"}]}",
    "<r><wagers><w_id>OU1</w_id><gid>1</gid></wagers><x><wagers><w_id>2</w_id></wagers></x></r>",
    "<serverresponse><code>560</code><ticket_id>77<i>9</i></ticket_id><msg>繁忙</msg></serverresponse>",
    "{\"code\":\"0\",\"ticket_id\":\"123456\"}",
    "<r><status_N><ticket id=\"123\"/></status_N><status_A><ticket id=\"9\"/></status_A></r>",
    "<!DOCTYPE r [<!ENTITY e \"x\">]><r><![CDATA[a]]><!-- c --><?pi x?>&e;&amp;&#x41;</r>",
};

// Pieces spliced into seeds: markup delimiters, entity starts, an out-of-range character
// reference, JSON punctuation, invalid or truncated UTF-8, and tags the readers look for.
const std::vector<std::string> kFragments = {"<", ">", "</", "/>", "&", "&amp;", "&#", "&#x110000;", "<![CDATA[",
                                              "]]>", "<!--", "-->", "{", "}", "[", "]", "\"", "\\u", "\xff",
                                              "\xe4\xb8", "\xc0\x80", "<wagers>", "<status_A>", "<ticket id=",
                                              "\0", "\u3000", "<!DOCTYPE", "<?xml", "=", "'"};

// Builds 0 to 64 bytes, each uniform over 0..255, so non-UTF-8 input is common.
std::string random_bytes(std::mt19937& rng) {
  std::uniform_int_distribution<int> len(0, 64), byte(0, 255);
  std::string s(static_cast<size_t>(len(rng)), '\0');
  for (char& c : s) c = static_cast<char>(byte(rng));
  return s;
}

// Applies 1 to 6 random edits to a randomly chosen seed. The edit position ranges over 0..size, so
// inserts and cuts can also land at the very end.
std::string mutate(std::mt19937& rng) {
  std::string s = kSeeds[rng() % kSeeds.size()];
  int edits = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < edits; ++i) {
    size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0:  // insert a fragment
        s.insert(at, kFragments[rng() % kFragments.size()]);
        break;
      case 1:  // delete a span
        // erase clamps the count to what is left, so a span chosen near the end removes only the
        // tail.
        if (!s.empty() && at < s.size()) s.erase(at, 1 + rng() % 8);
        break;
      case 2:  // flip a byte
        if (at < s.size()) s[at] = static_cast<char>(rng() % 256);
        break;
      default:  // cut the reply short
        // When at equals the size, resize leaves the reply unchanged.
        s.resize(at);
        break;
    }
  }
  return s;
}

// Runs every reader on one reply. The quote and wager readers may throw ReplyFormatError, but the
// bet and dangerous-status readers sit outside any try and must return normally. Each result is
// also passed to its helpers and dumped as JSON.
void check_all_readers(const std::string& reply) {
  SCOPED_TRACE(reply);
  try {
    QuoteRecord q = parse_order_view(reply);
    // Whatever the input, a parsed quote has all 16 fields as strings and a non-empty important
    // flag.
    ASSERT_EQ(q.size(), 16u);
    for (auto& [k, v] : q.items()) ASSERT_TRUE(v.is_string()) << k;
    ASSERT_FALSE(q["important"].get<std::string>().empty());
    (void)is_bettable(q);
    (void)quote_stake_limits(q);
    (void)can_safe_retry(q, q);
    (void)qiv::json::dump(q);
  } catch (const ReplyFormatError&) {
  }
  try {
    std::vector<WagerRecord> ws = parse_today_wagers(reply);
    for (const WagerRecord& w : ws) {
      (void)numeric_ticket_id(Json(wager_id(w)));
      (void)wager_matches_ticket(w, "123");
    }
    (void)matching_new_wagers(ws, {}, "9001", "H", 50);
    (void)find_created_wager(ws, {}, "9001", "H", 50, "123");
    (void)qiv::json::dump(Json(ws));
  } catch (const ReplyFormatError&) {
  }
  BetResponse b = parse_bet_response(reply);
  ASSERT_TRUE(b.is_object());
  // A lone raw key means the reply was kept as text, capped at 2000 characters as counted by
  // qiv::text::length.
  if (b.contains("raw") && b.size() == 1) {
    ASSERT_LE(qiv::text::length(b["raw"].get<std::string>()), 2000u);
  }
  (void)qiv::json::dump(b);
  std::string code = parse_dangerous_status(reply, "123");
  // Only an empty string or one of the five codes A, N, 7, 8 and R may come back.
  ASSERT_TRUE(code.empty() || code == "A" || code == "N" || code == "7" || code == "8" || code == "R") << code;
}

TEST(ReplyReadersProperty, RandomAndMutatedBytesNeverBreakAReader) {
  // A fixed seed keeps any failure repeatable. Runs alternate between pure random bytes and
  // mutated seeds.
  std::mt19937 rng(20240611);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int runs = 0;
  // The loop stops after 20000 runs or 1.5 s, whichever comes first. It must still get past 500
  // runs, so a very slow reader fails the test.
  while (runs < 20000 && std::chrono::steady_clock::now() < deadline) {
    check_all_readers(runs % 2 ? random_bytes(rng) : mutate(rng));
    // An ASSERT inside check_all_readers only leaves that helper, so the fatal failure is checked
    // here to stop the loop.
    if (::testing::Test::HasFatalFailure()) return;
    ++runs;
  }
  EXPECT_GT(runs, 500);
}

TEST(ReplyReadersProperty, DeeplyNestedRepliesAreHarmless) {
  std::string xml;
  // 200000 unclosed wagers elements form a malformed, very deep reply that each reader must
  // survive.
  for (int i = 0; i < 200000; ++i) xml += "<wagers>";
  check_all_readers(xml);
  // Once closed and wrapped in r, every nested wagers element below the root counts as one record.
  for (int i = 0; i < 200000; ++i) xml += "</wagers>";
  xml = "<r>" + xml + "</r>";
  EXPECT_EQ(parse_today_wagers(xml).size(), 200000u);
  EXPECT_EQ(parse_dangerous_status(xml, "1"), "");
  // 100000 nested arrays as the wagers value. The wager reader must throw ReplyFormatError, and
  // the bet reader keeps the first 2000 characters as raw text; all are ASCII, so that is the
  // first 2000 bytes.
  std::string json = "{\"wagers\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  check_all_readers(json);
  EXPECT_THROW(parse_today_wagers(json), ReplyFormatError);
  EXPECT_EQ(parse_bet_response(json), (BetResponse{{"raw", json.substr(0, 2000)}}));
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
