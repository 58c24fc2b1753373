/*
 * Classifies one fetched reply of the site root into an outcome word by fixed text rules. The
 * reply must be a complete HTML document of status 200 from the site root. Script, style, template
 * and noscript elements and comments are then blanked out, and the remaining tags are stripped to
 * give uppercase visible text. Maintenance phrases are looked for first, then challenge markers,
 * then the bootstrap page, then known element ids. Error texts are reduced to a network error
 * code, a short identifier or a fixed word.
 */
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"

#include <array>
#include <cctype>
#include <set>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "util/html_text.hpp"
#include "util/json_value.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::Regex;

struct TextSignal {
  Regex pattern;
  const char* name;
};

// Matched against uppercased visible text; a page with the longer Chinese phrase also matches the
// shorter one, so both names are collected.
const std::vector<TextSignal>& maintenance_patterns() {
  static const std::vector<TextSignal> v = {
      {Regex("网站正在进行系统维护"), "WEBSITE_SYSTEM_MAINTENANCE_ZH"},
      {Regex("系统维护"), "SYSTEM_MAINTENANCE_ZH"},
      {Regex("SYSTEM\\s+MAINTENANCE"), "SYSTEM_MAINTENANCE_EN"},
      {Regex("SERVICE\\s+DISRUPTION\\s+PERIOD"), "SERVICE_DISRUPTION_PERIOD_EN"},
  };
  return v;
}

// Bytes from 0x80 up count as word bytes, so a non-ASCII letter right after a tag name keeps it
// from matching.
bool is_word_byte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }
bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `word` must already be lowercase; false when it would run past the end of `text`.
bool starts_ci(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

// The elements whose content a reader never sees, each with its content, as one blank;
// shortest match, names without regard to case, an element without its closing tag
// stays. Linear: the next closing tag of each name is found once and reused.
std::string without_hidden_elements(const std::string& body) {
  static constexpr std::array<std::string_view, 4> kNames = {"script", "style", "template", "noscript"};
  struct Close {
    size_t searched_from = std::string::npos;  // nothing searched yet
    size_t at = std::string::npos, end = std::string::npos;
  };
  std::array<Close, 4> closes;
  auto find_close = [&](size_t n, size_t from) -> Close& {
    Close& c = closes[n];
    // A saved search is reused when it began at or before `from` and its closing tag lies at or
    // after `from`, or when it found none; each later start then gives the same answer.
    if (c.searched_from != std::string::npos && c.searched_from <= from && (c.at == std::string::npos || c.at >= from))
      return c;
    c.searched_from = from;
    c.at = c.end = std::string::npos;
    for (size_t i = body.find("</", from); i != std::string::npos; i = body.find("</", i + 1)) {
      if (!starts_ci(body, i + 2, kNames[n])) continue;
      size_t j = i + 2 + kNames[n].size();
      while (j < body.size() && is_space_byte(body[j])) ++j;
      if (j < body.size() && body[j] == '>') {
        c.at = i;
        c.end = j + 1;
        break;
      }
    }
    return c;
  };
  std::string out;
  out.reserve(body.size());
  size_t copied = 0;
  for (size_t i = body.find('<'); i != std::string::npos; i = body.find('<', i + 1)) {
    for (size_t n = 0; n < kNames.size(); ++n) {
      const size_t name_end = i + 1 + kNames[n].size();
      if (!starts_ci(body, i + 1, kNames[n])) continue;
      // "<scriptx" is skipped, while "<script>", "<script " and a name at the very end of the body
      // match.
      if (name_end < body.size() && is_word_byte(static_cast<unsigned char>(body[name_end]))) continue;
      const size_t open_end = body.find('>', name_end);
      // With no '>' after the name, the rest of the body is copied unchanged.
      if (open_end == std::string::npos) return out.append(body, copied, std::string::npos);  // none can close
      const Close& close = find_close(n, open_end + 1);
      // Without a closing tag the element stays and the scan goes on after this '<'.
      if (close.at == std::string::npos) break;
      out.append(body, copied, i - copied);
      out += ' ';
      copied = close.end;
      // The loop's next search starts right after the closing tag. Example: "a<script>x</script>b"
      // becomes "a b".
      i = close.end - 1;
      break;
    }
  }
  out.append(body, copied, std::string::npos);
  return out;
}

// HTML comments, each as one blank (shortest match; an unclosed one stays).
std::string without_comments(const std::string& html) {
  std::string out;
  size_t copied = 0;
  // The search resumes after the last closed comment, so a "<!--" inside a comment starts nothing.
  for (size_t i = html.find("<!--"); i != std::string::npos; i = html.find("<!--", copied)) {
    const size_t close = html.find("-->", i + 4);
    // An unclosed comment stays, together with everything after it.
    if (close == std::string::npos) break;
    out.append(html, copied, i - copied);
    out += ' ';
    copied = close + 3;
  }
  out.append(html, copied, std::string::npos);
  return out;
}

// The body without the elements and comments a reader never sees.
std::string visible_html(const std::string& body) { return without_comments(without_hidden_elements(body)); }

std::string visible_text(const std::string& html) {
  static const Regex tag("<[^>]*>");
  // Tags become blanks before entities are decoded, so an escaped "&lt;b&gt;" stays as visible
  // text; uppercasing lets the patterns match without regard to case.
  return qiv::text::upper(qiv::html::unescape(tag.replace_all(html, " ")));
}

std::set<std::string> element_ids(const std::string& html) {
  // The word boundary also lets attributes such as data-id match; values may not contain either
  // quote character.
  static const Regex id("\\b(?i:id)\\s*=\\s*(?:\"([^\"']+)\"|'([^\"']+)')");
  std::set<std::string> ids;
  // Group 1 holds a double-quoted value, group 2 a single-quoted one.
  for (const auto& m : id.finditer(html)) ids.insert(m.matched(1) ? m.group(1) : m.group(2));
  return ids;
}

bool has_all(const std::set<std::string>& ids, std::initializer_list<const char*> wanted) {
  for (const char* w : wanted)
    if (!ids.count(w)) return false;
  return true;
}

}  // namespace

std::string _pc_classify_maintenance_site_response(const qiv::Json& response) {
  if (!response.is_object()) return PROBE_UNKNOWN;
  // Any set error kind answers PROBE_NETWORK_ERROR before the status is looked at.
  if (qiv::json::is_set(qiv::json::member(response, "error_kind"))) return PROBE_NETWORK_ERROR;
  const qiv::Json& http = qiv::json::member(response, "http");
  // The status must be an integer exactly 200; a float 200.0 or a string answers PROBE_UNKNOWN.
  if (!http.is_number_integer() || http.get<long long>() != 200) return PROBE_UNKNOWN;
  if (!_pc_safe_page_url(qiv::json::member_text(response, "url")).starts_with(QIV_URL())) return PROBE_UNKNOWN;
  if (!qiv::text::contains(qiv::text::lower(qiv::json::member_text(response, "content_type")), "text/html"))
    return PROBE_UNKNOWN;

  const qiv::Json& html_value = qiv::json::member(response, "html");
  const std::string body = html_value.is_string() ? html_value.get<std::string>() : qiv::json::text_of(html_value);
  static const Regex closing_html("</html\\s*>", Regex::kIgnoreCase);
  // The cheap byte size is checked first and the length is measured only when it exceeds the
  // limit; a body without a closing html tag counts as truncated.
  if (body.empty() || (body.size() > PC_MAINTENANCE_BODY_LIMIT && qiv::text::length(body) > PC_MAINTENANCE_BODY_LIMIT) ||
      !closing_html.contains_match(body))
    return PROBE_UNKNOWN;

  const std::string html = visible_html(body);
  const std::string text = visible_text(html);
  std::vector<std::string> signals;
  for (const auto& s : maintenance_patterns())
    if (s.pattern.contains_match(text)) signals.push_back(s.name);
  if (pc_maintenance_detected(signals)) return PROBE_MAINTENANCE;

  static const Regex challenge_raw("CF-CHL-|CHALLENGE-PLATFORM", Regex::kIgnoreCase);
  static const Regex challenge_text("CAPTCHA|JUST A MOMENT|ACCESS DENIED|BAD GATEWAY|SERVICE UNAVAILABLE",
                                    Regex::kIgnoreCase);
  // The raw markers are searched in the full body, scripts included; the phrases only in visible
  // text.
  if (challenge_raw.contains_match(body) || challenge_text.contains_match(text)) return PROBE_CHALLENGE;

  static const Regex bootstrap_title("<title\\b[^>]*>\\s*Welcome\\s*</title>", Regex::kIgnoreCase);
  // The bootstrap markers are searched in the raw body, since the function names live inside
  // scripts that the visible HTML drops.
  if (bootstrap_title.contains_match(body) && qiv::text::contains(body, "function getWebUrl") &&
      qiv::text::contains(body, "function goToUrl") && qiv::text::contains(body, "sub_doubleLogin"))
    return PROBE_BOOTSTRAP;

  // Ids are read from the visible HTML, so ids inside scripts, templates or comments do not count.
  const auto ids = element_ids(html);
  if (has_all(ids, {"usr", "pwd", "btn_login"}) || has_all(ids, {"main", "bottom_show", "menu_betslip"}))
    return PROBE_DOCUMENT;
  return PROBE_UNKNOWN;
}

std::string _pc_maintenance_error_type(const std::string& text) {
  // Example: "net::ERR_TIMED_OUT in fetch" gives "net::ERR_TIMED_OUT", "TypeError" is kept whole,
  // and "Failed to fetch" gives UNCLASSIFIED_ERROR.
  static const Regex net_code("net::ERR_[A-Z0-9_]+");
  if (auto m = net_code.search(text)) return m->group();
  static const Regex identifier("[A-Za-z_][A-Za-z0-9_]{0,63}");
  // The whole text must be one identifier of at most 64 characters.
  if (identifier.fullmatch(text)) return text;
  return "UNCLASSIFIED_ERROR";
}

std::string _pc_maintenance_error_type(const qiv::Json& value) {
  return _pc_maintenance_error_type(qiv::json::text_of(value));
}

std::string _pc_maintenance_error_type(const std::exception& error) {
  return _pc_maintenance_error_type(error_kind_name(error));
}

}  // namespace qiv_pc_mobile_runner
