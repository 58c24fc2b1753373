// Replies that do not come within the page's 15 s abort (the slow tests, one page).
#include <gtest/gtest.h>

#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "support/site_page.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;

// Uses EXPECT rather than ASSERT because ASSERT_* can only be used in functions returning void.
SitePage& learned_page() {
  SitePage& page = shared_site_page();
  if (!b::site_session().complete()) EXPECT_TRUE(page.learn_until_complete());
  return page;
}

TEST(PageFetchTimeout, AReplyPast15SecondsAbortsTheFetch) {
  SitePage& page = learned_page();
  std::string marker = unique_marker();
  // The simulator holds this request for 25 s, well past the page's 15 s abort.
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
  // rfind with position 0 equal to 0 means the output starts with the diagnostic prefix.
  EXPECT_EQ(out.rfind("[数据读取] 时间=", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("fetch分类=FETCH_TIMEOUT；"), std::string::npos) << out;
}

TEST(PageFetchTimeout, AnAbortWhileTheReplyIsReadIsATimeoutNotASuccess) {
  SitePage& page = learned_page();
  std::string marker = unique_marker();
  // Status and headers come at once; the chunked body stops after its first bytes.
  page.site->sim().add_fault(Json{{"kind", "raw"}, {"status", 200}, {"body", "5\r\nab"},
                                  {"headers", {{"Transfer-Encoding", "chunked"}}}, {"match", marker}});
  ::testing::internal::CaptureStdout();
  try {
    std::string text = b::page_fetch(*page.ws, &page.pending, game_list_body(marker));
    ADD_FAILURE() << "returned " << text;
  } catch (const b::PageFetchTimeout& e) {
    EXPECT_STREQ(e.what(), "页面fetch超时（15秒）");
    EXPECT_EQ(e.diagnostic()["responseReceived"], true);  // it failed while reading
    EXPECT_EQ(e.diagnostic()["httpStatus"], 200);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("fetch分类=FETCH_TIMEOUT；requestWillBeSent=YES；responseReceived=YES；HTTP=200；"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace qiv::test
