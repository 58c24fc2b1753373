// A page that does not answer in time: the URL read fails, the site check says no.
#include "support/site_page_test.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "util/errors.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

class PageCdpTimeout : public SitePageTest {};

TEST_F(PageCdpTimeout, BusyPageIsNoSiteAndItsUrlFails) {
  open(site_url());
  // Keep the page's main thread busy for longer than both 8 s waits.
  eval("setTimeout(function () { var t = Date.now(); while (Date.now() - t < 19000) {} }, 50); 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(e::_page_is_qiv().get()(ws(), pending()));
  EXPECT_THROW(e::_page_url().get()(ws(), pending()), TimeoutError);
  // The page answers again once it is free.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool back = false;
  while (!back && std::chrono::steady_clock::now() < deadline) back = e::_page_is_qiv().get()(ws(), pending());
  EXPECT_TRUE(back);
}

}  // namespace
}  // namespace qiv::test
