// Reduction of page addresses, and the replaceable DevTools client.
#include "qiv_pc_chrome_identity/devtools_http.hpp"

#include <gtest/gtest.h>

#include "support/error_message.hpp"

namespace ci = qiv_pc_chrome_identity;

namespace qiv::test {
namespace {

TEST(SafeTargetUrlTest, TableOfAddresses) {
  const std::pair<Json, const char*> cases[] = {
      {Json(), ""},
      {"", ""},
      {"data:text/html,<b>hi</b>", ""},
      {"chrome://newtab/", ""},
      {"qiv-site.test/index", ""},
      {"about:blank", "about:blank"},
      {"about:blank#frag", "about:blank"},
      {"about:blank?x=1", "about:blank"},
      {"http://127.0.0.1:9333", "http://127.0.0.1:9333/"},
      {"HTTP://MiXed.Host", "http://MiXed.Host/"},
      {"https://qiv-site.test:8443/a/b?q=1#top", "https://qiv-site.test:8443/a/b"},
      {"https://qiv-site.test/m/page;jsessionid=1?x=2", "https://qiv-site.test/m/page"},
      {"https://qiv-site.test/a;b/c?x", "https://qiv-site.test/a;b/c"},
      {"https://user:secret@qiv-site.test/x", "https://qiv-site.test/x"},
      {"http://[::1]:9333/json", "http://[::1]:9333/json"},
      {"http://[::1/json", ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(ci::_safe_target_url(value), expected) << json::dump(value, -1);
}

TEST(FetchCdpJsonTest, CallsGoThroughTheReplaceableSlot) {
  std::vector<std::pair<std::string, double>> calls;
  ScopedHook<ci::FetchCdpJsonFn> hook(ci::fetch_cdp_json_slot(), [&](const std::string& path, double timeout) {
    calls.emplace_back(path, timeout);
    return Json{{"Browser", "Chrome/1"}};
  });
  EXPECT_EQ(ci::fetch_cdp_json("/json/version")["Browser"], "Chrome/1");
  ci::fetch_cdp_json("/json/list", 1.5);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::pair<std::string, double>("/json/version", 5.0)));
  EXPECT_EQ(calls[1], (std::pair<std::string, double>("/json/list", 1.5)));
}

TEST(FetchCdpJsonTest, OnlyPathsOnTheDevToolsHostAreRequested) {
  for (const char* path : {"json/version", "", "http://evil.test/json", "/json version", "/json\r\nX: y", "/\xe4\xb8\xad"}) {
    try {
      ci::fetch_cdp_json_direct(path, 0.5);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ci::CdpHttpError& e) {
      EXPECT_EQ(e.kind(), "InvalidPath") << path;
    }
  }
}

}  // namespace
}  // namespace qiv::test
