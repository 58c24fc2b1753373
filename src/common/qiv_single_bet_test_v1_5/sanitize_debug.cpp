#include "qiv_single_bet_test_v1_5/sanitize_debug.hpp"

#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

// Secret names of the masking rules beyond the site's own uid/aid/username.
#define QIV_SECRET_NAMES "token|access_token|refresh_token|authorization|session|cookie|password|passwd|pwd"

// Replaces group `group` of every match of `re` in `s` by the mask.
std::string mask_group(const std::string& s, const qiv::Regex& re, int group) {
  auto matches = re.finditer(s);
  if (matches.empty()) return s;
  std::string out;
  size_t byte_pos = 0, cp_pos = 0;
  auto advance_to = [&](long long cp) {  // byte offset of code point `cp`, walking forward
    size_t target = static_cast<size_t>(cp);
    size_t offset = byte_pos + qiv::text::byte_offset(std::string_view(s).substr(byte_pos), target - cp_pos);
    return offset;
  };
  for (const auto& m : matches) {
    if (!m.matched(group)) continue;
    size_t start = advance_to(m.start(group));
    out.append(s, byte_pos, start - byte_pos);
    byte_pos = start;
    cp_pos = static_cast<size_t>(m.start(group));
    size_t end = advance_to(m.end(group));
    out += REDACTED;
    byte_pos = end;
    cp_pos = static_cast<size_t>(m.end(group));
  }
  out.append(s, byte_pos, std::string::npos);
  return out;
}

struct Rule {
  qiv::Regex re;
  int group;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> r = [] {
    std::vector<Rule> v;
    auto add = [&v](const char* pattern, int group) { v.push_back({qiv::Regex(pattern, qiv::Regex::kIgnoreCase), group}); };
    // The site's own masking, in its order.
    add(R"re(uid=([^&\s]+))re", 1);
    add(R"re((?s)<username>(.*?)</username>)re", 1);
    add(R"re((?s)<aid>(.*?)</aid>)re", 1);
    add(R"re((?:token|access_token|refresh_token|authorization|session|cookie)=([^&\s]+))re", 1);
    // Credentials in form bodies.
    add(R"re((?:password|passwd|pwd|username|usr)=([^&\s]+))re", 1);
    // JSON members, plain and escaped inside a JSON string.
    add(R"re("[^"\\]*?(?:uid|aid|username|)re" QIV_SECRET_NAMES R"re()"\s*:\s*"((?:[^"\\]|\\.)*)")re", 1);
    add(R"re("[^"\\]*?(?:uid|aid|username|)re" QIV_SECRET_NAMES R"re()"\s*:\s*([^\s,}\]"]+))re", 1);
    // Inside a JSON string a quote reads \" and a backslash \\, so a value's own escapes
    // (\\/, \\\") come as \\ and the next character.
    add(R"re(\\"[^"\\]*?(?:uid|aid|username|)re" QIV_SECRET_NAMES
        R"re()\\"\s*:\s*\\"((?:[^"\\]|\\\\(?:[^"\\]|\\\\|\\"))*)\\")re", 1);
    // XML elements, with attributes or a namespace prefix.
    add(R"re((?s)<((?:[\w.-]+:)?[\w.-]*?(?:uid|aid|username|)re" QIV_SECRET_NAMES
        R"re())(?:\s[^>]*)?>(.*?)</\1\s*>)re", 2);
    return v;
  }();
  return r;
}

}  // namespace

std::string sanitize_debug(const std::string& s) {
  // Malformed bytes would stop a value's match midway and let its rest through: read
  // them as U+FFFD first (the text is for printing).
  std::string out = qiv::text::repaired_utf8(s);
  for (const auto& rule : rules()) out = mask_group(out, rule.re, rule.group);
  return out;
}

qiv::Json sanitize_debug(const qiv::Json& value) {
  if (!value.is_string()) return value;
  return sanitize_debug(value.get<std::string>());
}

}  // namespace qiv_single_bet_test_v1_5
