/*
 * Splits URLs into their parts and decodes and encodes form fields. split works from the outside
 * in: scheme, then fragment, then query, then the "//" authority, and what is left is the path.
 * split_checked and hostname build on split. form_decode cuts a body into fields and passes each
 * name and value through form_unquote. form_quote and quote_segment share one percent encoder that
 * differs only in how it writes the blank.
 */
#include "util/url.hpp"

#include "util/text.hpp"

namespace qiv::url {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A scheme starts with a letter and goes on with letters, digits, "+", "-" and ".": "git+ssh"
// passes, "1ab" does not.
bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<UrlParts> split_checked(std::string_view url) {
  UrlParts p = split(url);
  const bool open = p.netloc.find('[') != std::string::npos;
  const bool close = p.netloc.find(']') != std::string::npos;
  if (open != close) return std::nullopt;
  return p;
}

UrlParts split(std::string_view url) {
  UrlParts p;
  std::string_view rest = url;
  auto colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool ok = true;
    // One bad character keeps the whole text for the later steps: "a b:c" has no scheme and ends
    // up as the path.
    for (size_t i = 0; i < colon; ++i) ok = ok && is_scheme_char(rest[i], i == 0);
    if (ok) {
      p.scheme = ascii_lower(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }
  // The fragment is cut before the query, so "a#b?c" has fragment "b?c" and no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    p.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    p.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    // The authority ends at the first "/"; the path keeps that "/" and is empty when there is
    // none.
    auto slash = rest.find('/');
    p.netloc = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string_view host = p.netloc;
    // The last "@" ends the user info, so "a@b@host:80" leaves "host:80".
    if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.front() == '[') {
      // An unclosed bracket is no address at all: it names no host.
      auto close = host.find(']');
      std::string_view after = close == std::string_view::npos ? std::string_view() : host.substr(close + 1);
      host = close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
      // "[::1]:8080" gives host "::1" and port "8080"; text after "]" that does not start with ":"
      // is dropped.
      if (!after.empty() && after.front() == ':') p.port = std::string(after.substr(1));
    } else if (auto c = host.rfind(':'); c != std::string_view::npos) {
      p.port = std::string(host.substr(c + 1));
      host = host.substr(0, c);
    }
    p.hostname = text::lower(host);
  }
  p.path = std::string(rest);
  return p;
}

std::string hostname(std::string_view url) { return split(url).hostname; }

std::string form_unquote(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, the byte "+", which stays a "+", while a "+" written plainly
      // has already become a blank.
      bytes.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Repairing the whole byte string after decoding lets escapes such as "%C3%A9" join into one
  // character.
  return text::repaired_utf8(bytes);
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view body, FormDecodeOptions options) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  // "<=" reads the field after the last separator too; start then passes the end by one and the
  // loop stops.
  while (start <= body.size()) {
    size_t end = start;
    while (end < body.size() && body[end] != '&' && !(options.split_on_semicolon && body[end] == ';')) ++end;
    std::string_view field = body.substr(start, end - start);
    start = end + 1;
    if (field.empty()) continue;
    auto eq = field.find('=');
    if (eq == std::string_view::npos) {
      if (options.keep_blank_values) out.emplace_back(form_unquote(field), std::string());
      continue;
    }
    // Only the first "=" splits, so "a=b=c" gives ("a", "b=c").
    std::string value = form_unquote(field.substr(eq + 1));
    if (value.empty() && !options.keep_blank_values) continue;
    out.emplace_back(form_unquote(field.substr(0, eq)), std::move(value));
  }
  return out;
}

namespace {

// Bytes other than the RFC 3986 unreserved characters as "%XX" (upper-case hex); the
// blank as "+" when `blank_as_plus`.
std::string percent_encode(std::string_view s, bool blank_as_plus) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  // Reading bytes as unsigned keeps c >> 4 within 0 to 15 for bytes above 0x7F; "/" (0x2F) becomes
  // "%2F".
  for (unsigned char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '.' || c == '-' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && blank_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string form_quote(std::string_view s) { return percent_encode(s, true); }

std::string quote_segment(std::string_view s) { return percent_encode(s, false); }

}  // namespace qiv::url
