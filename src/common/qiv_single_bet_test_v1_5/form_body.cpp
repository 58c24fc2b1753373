/*
 * Builds the form-url-encoded bodies sent to the site. Pairs are joined in their given order with
 * each byte of names and values escaped, and the time stamp and ts field come from the clock or
 * the session.
 */
#include "qiv_single_bet_test_v1_5/form_body.hpp"

#include "util/clock.hpp"
#include "util/text_form.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

void append_encoded(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
        c == '-' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // Every other byte, each byte of a multibyte UTF-8 character included, becomes % and two
      // upper-case hex digits: "&" gives %26, so "a b&" gives a+b%26.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string encode_form(const FormPairs& pairs) {
  std::string out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += '&';
    append_encoded(out, pairs[i].first);
    out += '=';
    append_encoded(out, pairs[i].second);
  }
  return out;
}

std::string form_value(const qiv::Json& value) { return qiv::text_form(value); }

long long body_time_stamp() { return qiv::default_clock().unix_millis(); }

std::string ts_value(const std::string& session_ts, long long time_stamp) {
  return session_ts.empty() ? std::to_string(time_stamp) : session_ts;
}

}  // namespace qiv_single_bet_test_v1_5
