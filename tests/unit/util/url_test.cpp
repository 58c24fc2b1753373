/*
 * Tests url::split and the form coding helpers. split lowercases the scheme and hostname, takes
 * the host after the last @, strips the brackets from an IPv6 host and leaves parts it can't find
 * empty. form_quote writes a space as + and percent-encodes reserved characters and UTF-8 bytes,
 * while quote_segment percent-encodes everything but unreserved characters.
 */
#include "util/url.hpp"

#include <gtest/gtest.h>

namespace qiv::url {
namespace {

TEST(UrlSplit, Components) {
  struct Case {
    std::string url, scheme, hostname, port, path, query, fragment;
  } cases[] = {
      {"https://Qiv-Site.test/transform.php?ver=1#x", "https", "qiv-site.test", "", "/transform.php", "ver=1", "x"},
      {"HTTP://u:p@Host.Example:8080/a/b", "http", "host.example", "8080", "/a/b", "", ""},
      {"https://a@b@c.test/", "https", "c.test", "", "/", "", ""},
      {"ws://[::1]:9222/devtools", "ws", "::1", "9222", "/devtools", "", ""},
      {"https://[qiv-site.test/x", "https", "", "", "/x", "", ""},  // unclosed bracket
      {"https://evil.test?x=https://qiv-site.test/", "https", "evil.test", "", "", "x=https://qiv-site.test/", ""},
      {"qiv-site.test/transform.php", "", "", "", "qiv-site.test/transform.php", "", ""},
      {"about:blank", "about", "", "", "blank", "", ""},
      {"", "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    auto p = split(c.url);
    EXPECT_EQ(p.scheme, c.scheme) << c.url;
    EXPECT_EQ(p.hostname, c.hostname) << c.url;
    EXPECT_EQ(p.port, c.port) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
    EXPECT_EQ(p.query, c.query) << c.url;
    EXPECT_EQ(p.fragment, c.fragment) << c.url;
  }
}

TEST(FormCoding, QuoteAndDecodeRoundTrip) {
  EXPECT_EQ(form_quote("a b+c/中~._-"), "a+b%2Bc%2F%E4%B8%AD~._-");
  EXPECT_EQ(form_unquote(form_quote("a b+c/中~._-&=;")), "a b+c/中~._-&=;");
  // Splitting only on & gives "a=1", "b;c=" and "d"; with blank values dropped, only a=1 remains.
  auto f = form_decode("a=1&b;c=&d", {.split_on_semicolon = false, .keep_blank_values = false});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (std::pair<std::string, std::string>{"a", "1"}));
}

TEST(FormCoding, PathSegmentEncodesEverythingButUnreserved) {
  EXPECT_EQ(quote_segment("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(quote_segment("中+%?#~._-Az9"), "%E4%B8%AD%2B%25%3F%23~._-Az9");
  EXPECT_EQ(quote_segment(""), "");
}

}  // namespace
}  // namespace qiv::url
