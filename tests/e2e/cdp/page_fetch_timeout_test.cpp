// A reply that does not come within the page's 15 s abort (the one slow test).
#include <gtest/gtest.h>

#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "site_page.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;

TEST(PageFetchTimeout, AReplyPast15SecondsAbortsTheFetch) {
  SitePage page;
  page.open();
  ASSERT_TRUE(page.learn_until_complete());
  std::string marker = unique_marker();
  page.site->sim().add_fault(Json{{"kind", "hang"}, {"seconds", 25}, {"match", marker}});
  ::testing::internal::CaptureStdout();
  try {
    b::page_fetch(*page.ws, &page.pending, game_list_body(marker));
    ADD_FAILURE() << "no time-out";
  } catch (const b::PageFetchTimeout& e) {
    EXPECT_STREQ(e.what(), "页面fetch超时（15秒）");
    EXPECT_STREQ(e.classification(), "FETCH_TIMEOUT");
    EXPECT_EQ(e.diagnostic()["requestWillBeSent"], true);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("[数据读取] 时间=", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("fetch分类=FETCH_TIMEOUT；"), std::string::npos) << out;
}

}  // namespace
}  // namespace qiv::test
