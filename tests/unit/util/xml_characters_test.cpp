/*
 * Tests character_problem, which is true for raw bytes or character references an XML parser must
 * refuse. References inside comments, CDATA and processing instructions are skipped, but once a
 * document type declaration appears every reference counts.
 */
#include "util/xml_characters.hpp"

#include <gtest/gtest.h>

namespace qiv::xml {
namespace {

TEST(XmlCharacters, RefusesWhatAConformingParserRefuses) {
  const char* bad[] = {"<a>\x01</a>", "<a>\xff</a>",       "<a>\xEF\xBF\xBE</a>", "<a>&#0;</a>",
                       "<a>&#xD800;</a>", "<a>&#1114112;</a>", "<a>&#x41</a>",      "<a>&#;</a>",
                       "<a>&#xG;</a>", "<a><![CDATA[x]]>&#0;</a>", "<a><!-- x -->&#;</a>",
                       "<!DOCTYPE a [<!ENTITY e \"<!--\">]><a>&#0;<!-- --></a>"};
  for (const char* t : bad) EXPECT_TRUE(character_problem(t)) << t;
  EXPECT_TRUE(character_problem(std::string_view("<a>\0</a>", 8)));
  // Leading zeros in a decimal reference are allowed.
  const char* good[] = {"<a>\t\r\n x</a>", "<a>&#65;&#x4E2D;&#0000000065;&#x10FFFF;</a>", "<a>\x7F\xC2\x85 中</a>",
                        "<a>&amp;#0;</a>", "", "<a><![CDATA[A &# B &#0;]]></a>", "<a><!-- &#0; --></a>",
                        "<?pi &#?><a/>"};
  for (const char* t : good) EXPECT_FALSE(character_problem(t)) << t;
}

}  // namespace
}  // namespace qiv::xml
