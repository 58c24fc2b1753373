/*
 * Tests the pugixml-based reader and the text form of values. parse_document returns a document
 * only for exactly one well-formed root element and otherwise returns nullptr with a reason,
 * leaving declared entities as literal text. leading_text gives the text before the first child
 * element, and child_text trims Unicode white space from the first child of a given name.
 * text_form writes each kind of value one fixed way, and read_decimal reads plain decimal numbers
 * only.
 */
#include "util/xml_reader.hpp"

#include <gtest/gtest.h>

#include "util/text_form.hpp"

namespace qiv {
namespace {

TEST(XmlReader, RefusesWhatIsNotOneWellFormedDocument) {
  const char* bad[] = {
      "",          "   ",           "plain text",       "<a/><b/>",         "<a/>junk",      "junk<a/>",
      "<a><b></a>", "<a>",          "<a x=1/>",          "<a/><![CDATA[x]]>", "</a>",         "<a></b>",
      "<?xml version=\"1.0\"?>", "<a x=\"1\" x=\"2\"/>", "<a><b><c y='1' y='1'/></b></a>", "<a>\x01</a>",
      "<a>0.9&#0;5</a>", "<a x=\"&#x1F;\"/>", "<a>&#xD800;</a>", "<a>&#1114112;</a>", "<a>&#12a;</a>", "<a>&#;</a>",
  };
  for (const char* text : bad) {
    std::string why;
    EXPECT_EQ(xml::parse_document(text, why), nullptr) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
  // The explicit length keeps the embedded NUL byte in the input.
  EXPECT_EQ(xml::parse_document(std::string_view("<a>x\0y</a>", 11)), nullptr);
  // Comments before and after the root, and a declaration followed by a line feed, are allowed.
  const char* good[] = {"<a/>", "  <a/>\n", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>x</a>",
                        "<!-- note --><a/><!-- end -->", "<a>&#49;&#x4E2D;&#9;</a>",
                        "<a><![CDATA[&#0;]]><!-- &#0; --></a>"};
  for (const char* text : good) EXPECT_NE(xml::parse_document(text), nullptr) << text;
}

TEST(XmlReader, NeverExpandsDeclaredEntities) {
  // An external entity must not be fetched and an internal one must not be expanded.
  auto doc = xml::parse_document(
      "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/passwd\"><!ENTITY big \"xxxxxxxx\">]>"
      "<r><a>&ext;</a><b>&big;&big;</b></r>");
  ASSERT_NE(doc, nullptr);
  pugi::xml_node root = xml::root_element(*doc);
  EXPECT_STREQ(root.name(), "r");
  // Entity references come back as written, so no file is read and no text is repeated.
  EXPECT_EQ(xml::child_text(root, "a"), "&ext;");
  EXPECT_EQ(xml::child_text(root, "b"), "&big;&big;");
}

TEST(XmlReader, LeadingTextIsTheDataBeforeTheFirstChildElement) {
  auto doc = xml::parse_document(
      "<r><a> one <!-- c --> two <x>inner</x> tail</a><b><![CDATA[ <raw> ]]></b><c/><d>&lt;&amp;&#x4E2D;</d>"
      "<e>first</e><e>second</e></r>");
  ASSERT_NE(doc, nullptr);
  pugi::xml_node root = xml::root_element(*doc);
  // Comments are dropped and text after the child x is not included; leading_text keeps the spaces
  // that child_text trims.
  EXPECT_EQ(xml::leading_text(root.child("a")), " one  two ");
  EXPECT_EQ(xml::child_text(root, "a"), "one  two");
  // CDATA content comes back as raw text, then trimmed.
  EXPECT_EQ(xml::child_text(root, "b"), "<raw>");
  EXPECT_EQ(xml::child_text(root, "c"), "");
  // Predefined and numeric references are decoded.
  EXPECT_EQ(xml::child_text(root, "d"), "<&中");
  // Only the first element with a repeated name is read.
  EXPECT_EQ(xml::child_text(root, "e"), "first");
  EXPECT_EQ(xml::child_text(root, "missing"), "");
  EXPECT_TRUE(xml::has_child_elements(root.child("a")));
  // A CDATA section alone does not count as a child element.
  EXPECT_FALSE(xml::has_child_elements(root.child("b")));
}

TEST(XmlReader, TrimsUnicodeWhiteSpace) {
  // U+3000 and U+00A0 are trimmed like ASCII white space.
  auto doc = xml::parse_document("<r><a>\u3000\u00a0 0.95\t\n</a></r>");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(xml::child_text(xml::root_element(*doc), "a"), "0.95");
}

TEST(TextForm, WritesEveryKindOfValueOneWay) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {"abc", "abc"},      {"", ""},           {50, "50"},         {-7, "-7"},
      {50.0, "50.0"},      {0.85, "0.85"},     {12.5, "12.5"},     {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},      {1e16, "1e+16"},    {1.5e16, "1.5e+16"},
      {1e15, "1000000000000000.0"},            {0.0001, "0.0001"}, {0.00001, "1e-05"},
      {123456.789, "123456.789"},              {true, "True"},     {false, "False"},
      {nullptr, "None"},   {Json::array({1, "a"}), "[1,\"a\"]"},
      {18446744073709551615ull, "18446744073709551615"},
  };
  // Doubles use the shortest form that reads back, keep .0 on whole values and switch to an
  // exponent from 1e16 up and below 1e-4; booleans are True and False, null is None, and arrays
  // are compact.
  for (const Case& c : cases) EXPECT_EQ(text_form(c.value), c.text) << c.value.dump();
}

TEST(TextForm, ReadsDecimalNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0.95", 0.95}, {" 0.950 ", 0.95}, {"+1", 1.0},       {"-2.5", -2.5}, {".5", 0.5},     {"5.", 5.0},
      {"1e3", 1000.0}, {"1E-2", 0.01},   {"\u30001\u3000", 1.0}, {"", std::nullopt}, {" ", std::nullopt},
      {"abc", std::nullopt}, {"1,5", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
      {"1e", std::nullopt}, {"--1", std::nullopt}, {"0x10", std::nullopt}, {"1e999", std::nullopt},
      {".", std::nullopt}, {"1 2", std::nullopt},
  };
  // Surrounding Unicode white space, a sign, a leading or trailing dot and an exponent are
  // accepted; commas, hex, nan, inf, out-of-range values, a lone dot and two numbers are refused.
  for (const Case& c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qiv
