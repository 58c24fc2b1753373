// Browsers of their own: one that dies under the page channel, and the harness itself.
#include <gtest/gtest.h>

#include <thread>

#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "support/site_page.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;

TEST(BrowserLoss, AKilledBrowserIsABrokenChannel) {
  SitePage page;
  page.open();
  ASSERT_TRUE(page.learn_until_complete());
  page.site->chrome().kill();
  ::testing::internal::CaptureStdout();
  try {
    b::page_fetch(*page.ws, &page.pending, game_list_body(unique_marker()));
    ADD_FAILURE() << "no error";
  } catch (const b::PageFetchCDPConnectionError& e) {
    EXPECT_STREQ(e.what(), "页面数据CDP连接失效：WebSocketConnectionError");
    EXPECT_STREQ(e.classification(), "CDP_CHANNEL_ERROR");
    EXPECT_TRUE(e.cause());
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("[数据读取] 时间="), std::string::npos) << out;
  EXPECT_NE(out.find("fetch分类=CDP_CHANNEL_ERROR；"), std::string::npos) << out;
  // Plain CDP calls on the dead socket get the client's own failure.
  EXPECT_THROW(b::cdp_call(*page.ws, "Runtime.evaluate", Json{{"expression", "1"}}, &page.pending, 10),
               platform::WebSocketConnectionError);
}

}  // namespace
}  // namespace qiv::test

namespace qiv::test {
namespace {

// Processes whose command line mentions `needle`.
int processes_mentioning(const std::string& needle) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = read_all(e.path() / "cmdline");
    if (cmd.find(needle) != std::string::npos) ++n;
  }
  return n;
}

bool page_title_becomes(SiteBrowser& site, const std::string& title) {
  for (int i = 0; i < 100; ++i) {
    if (site.page_target().value("title", "") == title) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(Harness, WithoutTheTestCaTheSiteIsNotTrusted) {
  ChromiumOptions o;
  o.trust_test_ca = false;
  SiteBrowser site(o);
  site.page_target();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_NE(site.page_target().value("title", ""), "QIV 体育");
  EXPECT_TRUE(site.sim().requests().empty());  // refused in the TLS handshake
}

TEST(Harness, TrustsTheTestCaAndLeavesNothingBehind) {
  std::filesystem::path profile;
  {
    SiteBrowser site;
    profile = site.chrome().profile_dir();
    for (const auto& arg : site.chrome().command_line()) EXPECT_EQ(arg.find("ignore-certificate"), std::string::npos);
    EXPECT_GT(processes_mentioning(profile.string()), 1);  // the browser and its helpers
    // The page came over HTTPS from the simulator: the browser trusted the test CA.
    EXPECT_TRUE(page_title_becomes(site, "QIV 体育"));
  }
  EXPECT_EQ(processes_mentioning(profile.string()), 0);
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST(Harness, HeadedBrowserUnderXvfb) {
  XvfbDisplay x;
  ChromiumOptions o;
  o.headless = false;
  o.display = x.display();
  SiteBrowser site(o);
  EXPECT_TRUE(page_title_becomes(site, "QIV 体育"));
  EXPECT_EQ(site.chrome().version().value("User-Agent", "").find("Headless"), std::string::npos);
}

}  // namespace
}  // namespace qiv::test
