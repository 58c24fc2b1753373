// Masking of session and credential values in raw replies before they are printed.
#include "qiv_single_bet_test_v1_5/sanitize_debug.hpp"

#include <gtest/gtest.h>

namespace qiv_single_bet_test_v1_5 {
namespace {

const char* const kSecret = "S3cr3t-Value_9";

TEST(SanitizeDebug, NoSecretValueSurvivesInAnyForm) {
  const char* names[] = {"uid",     "UID",    "session_uid", "token",  "access_token", "refresh_token",
                         "Authorization", "session", "cookie", "password", "passwd", "pwd", "username"};
  for (const char* name : names) {
    const std::string n = name, v = kSecret;
    const std::string forms[] = {
        n + "=" + v + "&ver=1",                                        // form body
        "a=1&" + n + "=" + v,                                          // form body, last field
        "<r><" + n + ">" + v + "</" + n + "></r>",                     // XML element
        "<r><" + n + " type=\"s\">\n" + v + "\n</" + n + "></r>",      // XML with attribute and line breaks
        "{\"" + n + "\":\"" + v + "\",\"x\":1}",                       // JSON
        "{\"" + n + "\" : \"" + v + "\"}",                             // JSON with blanks
        "{\"data\":\"{\\\"" + n + "\\\":\\\"" + v + "\\\"}\"}",        // JSON inside a JSON string
    };
    for (const auto& f : forms) {
      std::string out = sanitize_debug(f);
      EXPECT_EQ(out.find(kSecret), std::string::npos) << f << " -> " << out;
      EXPECT_NE(out.find(REDACTED), std::string::npos) << f << " -> " << out;
    }
  }
  // Numbers as JSON values, the aid element, and the login form's fields.
  for (const std::string f : {"{\"uid\": 12345678}", "<aid>12345678</aid>", "usr=12345678&pwd=12345678"}) {
    EXPECT_EQ(sanitize_debug(f).find("12345678"), std::string::npos) << f;
  }
}

TEST(SanitizeDebug, SiteMaskingRulesAsSpecified) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"uid=abc&ver=2", "uid=***REDACTED***&ver=2"},
      {"UID=abc ver=2", "UID=***REDACTED*** ver=2"},
      {"guid=abc", "guid=***REDACTED***"},                   // longer names ending in uid
      {"uid=&x=1", "uid=&x=1"},                             // nothing to mask
      {"uid= x", "uid= x"},
      {"<aid></aid>", "<aid>***REDACTED***</aid>"},         // empty element
      {"<USERNAME>bob\nsmith</USERNAME>", "<USERNAME>***REDACTED***</USERNAME>"},
      {"my_session=zz&cookie=a b", "my_session=***REDACTED***&cookie=***REDACTED*** b"},
      {"<ver>2</ver> ok=1 {\"ver\":\"2\"}", "<ver>2</ver> ok=1 {\"ver\":\"2\"}"},  // others untouched
      {"{\"uid\":\"\"}", "{\"uid\":\"***REDACTED***\"}"},
      {"中文 uid=值 后", "中文 uid=***REDACTED*** 后"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_debug(c.in), c.out) << c.in;
}

TEST(SanitizeDebug, EscapesAndMalformedBytesDoNotCutAValueShort) {
  struct Case {
    std::string in, out;
  } cases[] = {
      // JSON inside a JSON string, the value holding escapes of its own.
      {R"({"d":"{\"uid\":\"se\\/cr\\\"et\",\"x\":1}"})",
       R"({"d":"{\"uid\":\"***REDACTED***\",\"x\":1}"})"},
      {R"({"d":"{\"pwd\":\"a\\\\b\"}"})", R"({"d":"{\"pwd\":\"***REDACTED***\"}"})"},
      // A malformed byte inside a value: the whole value goes, the byte reads as U+FFFD.
      {"uid=ab\xFF" "cd&x=1", "uid=***REDACTED***&x=1"},
      {"\xC3 <aid>a\xFE" "b</aid>", "\xEF\xBF\xBD <aid>***REDACTED***</aid>"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_debug(c.in), c.out) << c.in;
}

TEST(SanitizeDebug, NonTextComesBackUnchanged) {
  for (const qiv::Json& v : {qiv::Json(5), qiv::Json(), qiv::Json::object({{"uid", "x"}}), qiv::Json::array()})
    EXPECT_EQ(sanitize_debug(v), v);
  EXPECT_EQ(sanitize_debug(qiv::Json("uid=x")), qiv::Json("uid=***REDACTED***"));
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
