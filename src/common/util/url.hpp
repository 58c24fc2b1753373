#pragma once
// URL splitting into RFC 3986 components and form decoding
// (application/x-www-form-urlencoded), as the system reads the addresses and request
// bodies that the browser reports.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv::url {

struct UrlParts {
  std::string scheme;    // lower case, without ":"
  std::string netloc;    // the authority as written ("user@Host:443")
  std::string hostname;  // host without user info, port and brackets, lower case
  std::string port;      // digits as written, empty when absent
  std::string path;
  std::string query;     // without "?"
  std::string fragment;  // without "#"
};

// Splits a URL. A text without "scheme:" has an empty scheme; one without "//" after
// the scheme has no authority (empty netloc and hostname). Never fails on odd text.
UrlParts split(std::string_view url);

// The same, but nothing for a URL that standard splitting refuses: an authority with
// an unclosed "[" or a "]" without its "[".
std::optional<UrlParts> split_checked(std::string_view url);

// Host name of a URL in lower case; empty when it has none.
std::string hostname(std::string_view url);

// Decodes "+" to a blank and "%XX" escapes to bytes (an escape that is not two hex
// digits stays as written); the bytes are read as UTF-8, malformed bytes as U+FFFD.
std::string form_unquote(std::string_view s);

struct FormDecodeOptions {
  bool split_on_semicolon = true;  // ";" separates fields as "&" does
  bool keep_blank_values = true;   // "a=" and "a" give ("a", "")
};

// Fields in their order; empty fields ("&&") are skipped; a field without "=" has an
// empty value.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view body,
                                                             FormDecodeOptions options = {});

// Encodes one value: bytes other than ASCII letters, digits and "_.-~" as "%XX"
// (upper-case hex), the blank as "+".
std::string form_quote(std::string_view s);

// Encodes one URL path segment: every byte other than ASCII letters, digits and
// "_.-~" as "%XX" (upper-case hex), so "/" becomes %2F and the blank %20.
std::string quote_segment(std::string_view s);

}  // namespace qiv::url
