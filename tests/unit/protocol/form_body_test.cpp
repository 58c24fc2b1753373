/*
 * Checks the form-body helpers. encode_form joins key=value pairs with & in the given order, turns
 * spaces into + and percent-encodes reserved characters, control characters and UTF-8 bytes.
 * form_value, body_time_stamp and ts_value turn values and the default clock into body text.
 */
#include "qiv_single_bet_test_v1_5/form_body.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "util/clock.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

TEST(FormBody, EncodesPairsInOrder) {
  // Each case pairs an ordered list with the exact body. An empty list gives an empty body, and an
  // empty value still keeps its key and the = sign.
  struct Case {
    FormPairs pairs;
    const char* body;
  } cases[] = {
      {{}, ""},
      {{{"uid", ""}, {"ver", ""}}, "uid=&ver="},
      {{{"p", "get_game_list"}, {"langx", "zh-cn"}}, "p=get_game_list&langx=zh-cn"},
      {{{"a", "x y"}, {"b", "1+1=2&3"}}, "a=x+y&b=1%2B1%3D2%263"},
      {{{"k", "_.-~*'()!/?:@"}}, "k=_.-~%2A%27%28%29%21%2F%3F%3A%40"},
      {{{"team", "阿森纳"}}, "team=%E9%98%BF%E6%A3%AE%E7%BA%B3"},
      {{{"n m", "%"}}, "n+m=%25"},
      {{{"nl", "a\nb\tc"}}, "nl=a%0Ab%09c"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_form(c.pairs), c.body);
}

TEST(FormBody, ValuesAndTimeStamp) {
  EXPECT_EQ(form_value(123), "123");
  EXPECT_EQ(form_value("0123"), "0123");
  // The fake clock sits 999 microseconds past a whole millisecond, so body_time_stamp must
  // truncate to ...123 and not round up to ...124.
  auto fake = std::make_shared<qiv::FakeClock>(qiv::Clock::SystemTime(std::chrono::milliseconds(1718000000123)) +
                                               std::chrono::microseconds(999));
  // set_default_clock returns the clock it replaced, which is put back right after so that later
  // tests read the usual clock again.
  auto old = qiv::set_default_clock(fake);
  EXPECT_EQ(body_time_stamp(), 1718000000123);  // the fraction is dropped, not rounded
  qiv::set_default_clock(old);
  // The clock value is used only when the learned text is empty; non-empty learned text is
  // returned as it is.
  EXPECT_EQ(ts_value("", 1718000000123), "1718000000123");
  EXPECT_EQ(ts_value("1717999999", 1718000000123), "1717999999");
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
