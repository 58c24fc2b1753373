// The page URL, the site check and the exact-text click on real pages.
#include "support/site_page_test.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

class PageFunctions : public SitePageTest {};

// The URL read returns the exact address opened. A lookalike carrying the site host in its query
// is not the site, until a hooked URL read reports the site's address.
TEST_F(PageFunctions, UrlAndSiteCheckGoByTheExactHost) {
  open(site_url("nav"));
  EXPECT_EQ(e::_page_url().get()(ws(), pending()), site_url("nav"));
  EXPECT_TRUE(e::_page_is_qiv().get()(ws(), pending()));
  const std::string lookalike = mirror_url("?from=" + page_->site->host());
  open(lookalike);
  EXPECT_EQ(e::_page_url().get()(ws(), pending()), lookalike);
  EXPECT_FALSE(e::_page_is_qiv().get()(ws(), pending()));
  // The check reads the URL through its slot.
  ScopedHook<e::PageUrlFn> url(e::_page_url(), [this](platform::WebSocket&, auto*) { return site_url(); });
  EXPECT_TRUE(e::_page_is_qiv().get()(ws(), pending()));
}

// The first listed text found is clicked ("不存在" is absent, so "今日" is clicked). A frame's element
// counts only when the top page has none. Text with extra characters or an empty list clicks
// nothing.
TEST_F(PageFunctions, ClickHitsTheVisibleExactTextTopDocumentFirst) {
  const struct {
    const char* page;
    std::vector<std::string> texts;
    bool clicked;
    Json expected;
  } cases[] = {
      {"nav", {"滚球"}, true, Json::array({"nav_live"})},
      {"nav", {"不存在", "今日"}, true, Json::array({"nav_today"})},
      {"nav?frame=only", {"滚球"}, true, Json::array({"frame_live"})},
      {"nav?frame=only", {"滚球 3 滚"}, false, Json::array()},
      {"nav", {}, false, Json::array()},
  };
  for (const auto& c : cases) {
    open(site_url(c.page));
    EXPECT_EQ(e::_dom_click_exact_text(ws(), pending(), c.texts), c.clicked) << c.page;
    // window.__clicked holds the ids of the elements the page saw clicked, so it shows which
    // element was hit as well as whether one was.
    EXPECT_EQ(eval("window.__clicked"), c.expected) << c.page;
  }
}

}  // namespace
}  // namespace qiv::test
