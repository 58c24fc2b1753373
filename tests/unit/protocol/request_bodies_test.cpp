// Byte-exact request bodies with a fixed clock and a fixed site session.
#include <memory>

#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_3/prematch_list_body.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/clock.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::Json;

// SetUp adds 700 microseconds to this, so every time stamp in these bodies must drop the fraction.
constexpr long long kNow = 1718000000123;  // the fixed clock, in milliseconds

// Installs a fake clock and an empty site session before each test and restores both afterwards,
// because the body builders read them as shared defaults.
class RequestBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<qiv::FakeClock>(qiv::Clock::SystemTime(std::chrono::milliseconds(kNow)) +
                                              std::chrono::microseconds(700));
    old_clock_ = qiv::set_default_clock(clock_);
    // The saved session is put back in TearDown, and clearing it makes each test start with
    // nothing learned.
    saved_ = site_session();
    clear_site_session();
  }
  void TearDown() override {
    set_site_session(saved_);
    qiv::set_default_clock(old_clock_);
  }
  // Stores a session with a fixed uid, ver and page address and the given ts, which may be empty.
  static void learned(const std::string& ts) {
    set_site_session({"u7f3a9c", "2025-11-08-m1", ts, "https://qiv-site.test/transform.php?ver=2025-11-08-m1"});
  }

  std::shared_ptr<qiv::FakeClock> clock_;
  std::shared_ptr<qiv::Clock> old_clock_;
  SiteSession saved_;
};

// A complete quote record. con and ratio hold slashes, so bet bodies must show them as %2F.
const QuoteRecord kQuote = {
    {"code", "501"},   {"gold_gmin", "50"},  {"gold_gmax", "5000"}, {"maxcredit", "1"},   {"con", "0.5/1"},
    {"ratio", "-0.5/1"}, {"ioratio", "0.95"}, {"spread", "0.5/1"},  {"strong", "H"},     {"league", "英超"},
    {"home", "主"},     {"away", "客"},       {"score", "1 - 0"},   {"fast_check", "REH"}, {"important", "N"},
    {"ptype", ""}};

TEST_F(RequestBodies, GameLists) {
  struct Case {
    const char* name;
    const char* ts;
    bool live;
    const char* body;
  } cases[] = {
      {"live, nothing learned", nullptr, true,
       "uid=&ver=&langx=zh-cn&p=get_game_list&p3type=&date=&gtype=ft&showtype=live&rtype=rb&ltype=3&filter="
       "&cupFantasy=N&sorttype=L&specialClick=&isFantasy=N&ts=1718000000123&chgSortTS=1718000000123"},
      {"live, session without ts", "", true,
       "uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&p=get_game_list&p3type=&date=&gtype=ft&showtype=live&rtype=rb"
       "&ltype=3&filter=&cupFantasy=N&sorttype=L&specialClick=&isFantasy=N&ts=1718000000123"
       "&chgSortTS=1718000000123"},
      {"live, learned ts", "1717999990001", true,
       "uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&p=get_game_list&p3type=&date=&gtype=ft&showtype=live&rtype=rb"
       "&ltype=3&filter=&cupFantasy=N&sorttype=L&specialClick=&isFantasy=N&ts=1717999990001"
       "&chgSortTS=1718000000123"},
      {"pre-match, learned ts", "1717999990001", false,
       "uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&p=get_game_list&p3type=&date=0&gtype=ft&showtype=today&rtype=r"
       "&ltype=3&filter=FT&cupFantasy=N&sorttype=L&specialClick=&isFantasy=N&ts=1717999990001"
       "&chgSortTS=1718000000123"},
      {"pre-match, nothing learned", nullptr, false,
       "uid=&ver=&langx=zh-cn&p=get_game_list&p3type=&date=0&gtype=ft&showtype=today&rtype=r&ltype=3&filter=FT"
       "&cupFantasy=N&sorttype=L&specialClick=&isFantasy=N&ts=1718000000123&chgSortTS=1718000000123"},
  };
  for (const Case& c : cases) {
    // Cleared for every case, so a session learned in one case cannot leak into a later
    // nothing-learned case.
    clear_site_session();
    if (c.ts) learned(c.ts);
    EXPECT_EQ(c.live ? live_list_body() : qiv_rule_runner_v3_3::prematch_list_body(), c.body) << c.name;
  }
}

TEST_F(RequestBodies, EachBodyReadsTheSessionAndTheClockAnew) {
  // Bodies are rebuilt on each call: moving the clock 1 ms turns chgSortTS into ...124, and a
  // newly set session shows up at once.
  std::string before = live_list_body();
  clock_->advance(std::chrono::milliseconds(1));
  std::string later = live_list_body();
  EXPECT_NE(before, later);
  EXPECT_NE(later.find("&chgSortTS=1718000000124"), std::string::npos);
  learned("");
  EXPECT_EQ(live_list_body().rfind("uid=u7f3a9c&ver=2025-11-08-m1&", 0), 0u);
  // Session values are form-encoded: +, &, = and a UTF-8 character become percent codes, and the
  // space in ver becomes +.
  set_site_session({"u+&=中", "v 1", "", ""});
  EXPECT_EQ(dangerous_body("1"), "p=get_dangerous&uid=u%2B%26%3D%E4%B8%AD&ver=v+1&langx=zh-cn&type=xml&from=bet&tid=1"
                                 "&uni_key=");
}

TEST_F(RequestBodies, DangerousOrderViewAndTodayWagers) {
  learned("1717999990001");
  // The ticket may be a number or text. The body carries an empty uni_key and no clock value.
  EXPECT_EQ(dangerous_body(123),
            "p=get_dangerous&uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&type=xml&from=bet&tid=123&uni_key=");
  EXPECT_EQ(dangerous_body("7300120001"),
            "p=get_dangerous&uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&type=xml&from=bet&tid=7300120001&uni_key=");
  // gid may be text or number. gtype FT, wtype RE and odd_f_type H are fixed, and chose_team comes
  // from the argument.
  EXPECT_EQ(order_view_body("4100002", "H"),
            "p=FT_order_view&uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&odd_f_type=H&gid=4100002&gtype=FT&wtype=RE"
            "&chose_team=H");
  EXPECT_EQ(order_view_body(4100004, "C"),
            "p=FT_order_view&uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&odd_f_type=H&gid=4100004&gtype=FT&wtype=RE"
            "&chose_team=C");
  // No ver even though one is known; ts is the learned one.
  EXPECT_EQ(today_wagers_body(),
            "p=get_today_wagers&uid=u7f3a9c&langx=zh-cn&LS=g&selGtype=ALL&chk_cw=N&ts=1717999990001&format=json"
            "&db_slow=N");
  // With the learned ts empty, today_wagers_body falls back to the clock value.
  learned("");
  EXPECT_EQ(today_wagers_body(),
            "p=get_today_wagers&uid=u7f3a9c&langx=zh-cn&LS=g&selGtype=ALL&chk_cw=N&ts=1718000000123&format=json"
            "&db_slow=N");
  // With no session, uid and ver are still sent, empty.
  clear_site_session();
  EXPECT_EQ(order_view_body("1", "H"),
            "p=FT_order_view&uid=&ver=&langx=zh-cn&odd_f_type=H&gid=1&gtype=FT&wtype=RE&chose_team=H");
}

TEST_F(RequestBodies, Bet) {
  learned("1717999990001");
  // bet_body returns the body together with the time stamp it wrote into timestamp, taken from the
  // clock without the microsecond part. rtype comes from fast_check, imp from important, and con
  // and ratio from the quote.
  BetBody b = bet_body("4100002", "H", 50, kQuote);
  EXPECT_EQ(b.time_stamp, kNow);
  EXPECT_EQ(b.body,
            "p=FT_bet&uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&odd_f_type=H&golds=50&gid=4100002&gtype=FT&wtype=RE"
            "&rtype=REH&chose_team=H&ioratio=0.95&con=0.5%2F1&ratio=-0.5%2F1&autoOdd=Y&timestamp=1718000000123"
            "&timestamp2=&isRB=Y&imp=N&ptype=&isYesterday=N&f=1R");
  // Changing important and ptype and moving the clock 5 ms shows these fields and the time stamp
  // are read on each call. The stake 12.5 is written as 12.5.
  QuoteRecord q = kQuote;
  q["important"] = "Y";
  q["ptype"] = "P 1";
  clock_->advance(std::chrono::milliseconds(5));
  BetBody c = bet_body(4100004, "C", 12.5, q);
  EXPECT_EQ(c.time_stamp, kNow + 5);
  EXPECT_EQ(c.body,
            "p=FT_bet&uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&odd_f_type=H&golds=12.5&gid=4100004&gtype=FT&wtype=RE"
            "&rtype=REH&chose_team=C&ioratio=0.95&con=0.5%2F1&ratio=-0.5%2F1&autoOdd=Y&timestamp=1718000000128"
            "&timestamp2=&isRB=Y&imp=Y&ptype=P+1&isYesterday=N&f=1R");
}

TEST_F(RequestBodies, BetRefusals) {
  learned("");
  // without removes keys and with overwrites one key, each working on a copy of kQuote.
  auto without = [](std::initializer_list<const char*> keys) {
    QuoteRecord q = kQuote;
    for (const char* k : keys) q.erase(k);
    return q;
  };
  auto with = [](const char* key, const char* value) {
    QuoteRecord q = kQuote;
    q[key] = value;
    return q;
  };
  struct Case {
    const char* name;
    Json stake;
    QuoteRecord quote;
    const char* message_part;
  } cases[] = {
      {"zero stake", 0, kQuote, "下注金额必须大于0"},
      {"negative stake", -50, kQuote, "下注金额必须大于0"},
      {"tiny negative real", -0.01, kQuote, "下注金额必须大于0"},
      {"stake as text", "50", kQuote, "下注金额必须大于0"},
      {"stake null", nullptr, kQuote, "下注金额必须大于0"},
      {"no limits at all", 50, with("gold_gmax", ""), "gold_gmin/gold_gmax"},
      {"limits absent", 50, without({"gold_gmin", "gold_gmax"}), "gold_gmin/gold_gmax"},
      {"maximum unreadable", 50, with("gold_gmax", "不限"), "gold_gmin/gold_gmax"},
      {"maximum zero", 50, with("gold_gmax", "0"), "gold_gmin/gold_gmax"},
      {"minimum unreadable", 50, with("gold_gmin", "abc"), "gold_gmin/gold_gmax"},
      {"no option code", 50, without({"fast_check"}), "fast_check"},
      {"no odds", 50, without({"ioratio"}), "ioratio"},
      {"no con", 50, without({"con"}), "con"},
      {"no ratio", 50, without({"ratio"}), "ratio"},
  };
  for (const Case& c : cases) {
    // Only BetRefused is caught; any other exception escapes and fails the test.
    try {
      bet_body("4100002", "H", c.stake, c.quote);
      ADD_FAILURE() << c.name << ": a body was built";
    } catch (const BetRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // An empty minimum counts as 0, so a stake above 0 and up to the maximum is built.
  EXPECT_NO_THROW(bet_body("1", "H", 1, with("gold_gmin", "")));
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
