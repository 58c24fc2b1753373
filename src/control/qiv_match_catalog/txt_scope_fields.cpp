/*
 * Reads the scope clauses of a TXT rule. The text is NFKC-normalized, each labelled field is found
 * by its own regex over the whole text, and the 比赛 value is split into home and away only where 主队
 * or 客队 did not already give them. One clause splitter serves both the all-matches search and the
 * betting body, so the body leaves out exactly the clauses that start with a scope label or that
 * are the all-matches clause. Every extracted value passes through _safe_field, and _scope_failure
 * uses it again to echo the user's input.
 */
#include "qiv_match_catalog/txt_scope_fields.hpp"

#include <vector>

#include "qiv_match_catalog/name_keys.hpp"
#include "util/json_value.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_match_catalog {
namespace {

using qiv::Json;
namespace txt = qiv::text;

// Every reader works on NFKC text, so full-width letters, digits and punctuation compare as their
// plain forms.
std::string normalized(const Json& value) { return txt::nfkc(raw_text(value)); }

const qiv::Regex& all_scope_clause() {
  // The whole clause must be the declaration: an optional 范围 label with ":", "=" or "：", an
  // optional 今天/今日, then 全部/所有 and 比赛/球赛. Any further words make it no match.
  static const qiv::Regex re(R"(^\s*(?:范围\s*[:=：]\s*)?(?:(?:今天|今日)\s*)?(?:全部|所有)(?:比赛|球赛)\s*$)",
                             qiv::Regex::kIgnoreCase);
  return re;
}

const qiv::Regex& identity_field() {
  // Only the label at the start of a clause is checked, so a scope clause is dropped from the body
  // whatever its value.
  static const qiv::Regex re(R"(^\s*(?:联赛|球队|开赛时间|比赛|主队|客队|时区)\s*[:=：])", qiv::Regex::kIgnoreCase);
  return re;
}

// The clauses of a text: split at runs of ";", "；", CR and LF.
std::vector<std::string> clauses(const std::string& text) {
  // Positions from finditer are character counts; byte_offset turns them into byte positions
  // before substr. A text ending in a separator gives a trailing empty clause, which every caller
  // skips after strip.
  static const qiv::Regex separator(R"([;；\r\n]+)");
  std::vector<std::string> out;
  size_t from = 0;
  for (const qiv::RegexMatch& m : separator.finditer(text)) {
    const size_t start = txt::byte_offset(text, static_cast<size_t>(m.start()));
    out.push_back(text.substr(from, start - from));
    from = txt::byte_offset(text, static_cast<size_t>(m.end()));
  }
  out.push_back(text.substr(from));
  return out;
}

}  // namespace

std::string _safe_field(const Json& value) {
  // Example: "A\r\n\x00B " becomes "A B". Characters are cut after the strip, so only character
  // 160 being a blank can leave one at the end.
  static const qiv::Regex breaks(R"([\r\n\x00]+)");
  return txt::slice(txt::strip(breaks.replace_all(raw_text(value), " ")), 0, 160);
}

// The regex is built on each call because the label varies. Only the first matching clause counts,
// so a second 联赛 later in the text is ignored.
std::string _field(const std::string& text, const std::string& name) {
  // Blanks, never line breaks, around the label's separator: a label left empty at a
  // line end gives no value instead of taking the next line's.
  const qiv::Regex reader("(?:^|[;；\\n])[^\\S\\r\\n]*" + qiv::Regex::escape(name) +
                              "[^\\S\\r\\n]*[:=：][^\\S\\r\\n]*([^;；\\r\\n]+)",
                          qiv::Regex::kIgnoreCase);
  const auto m = reader.search(text);
  return m ? _safe_field(m->group(1)) : std::string();
}

std::string _explicit_all_scope_clause(const Json& text) {
  // The first clause wins, and clauses that are empty after strip are skipped.
  for (const std::string& clause : clauses(normalized(text))) {
    const std::string trimmed = txt::strip(clause);
    if (!trimmed.empty() && all_scope_clause().fullmatch(trimmed)) return _safe_field(trimmed);
  }
  return {};
}

Json extract_txt_scope_fields(const Json& value) {
  const std::string text = normalized(value);
  const std::string league = _field(text, "联赛"), team = _field(text, "球队"), kickoff = _field(text, "开赛时间"),
                    fixture = _field(text, "比赛"), timezone = _field(text, "时区");
  std::string home = _field(text, "主队"), away = _field(text, "客队");
  // An explicit 主队 or 客队 is kept over the half taken from 比赛. Only the first separator splits, and
  // a fixture with no separator leaves home and away as they were.
  if (!fixture.empty()) {
    // A Latin "v", "vs", "v." or "vs." splits only between blanks, so a name holding
    // the letter v ("Aston Villa") stays whole; "对" and "對" split anywhere.
    static const qiv::Regex separator(R"(\s+vs?\.?\s+|\s*[对對]\s*)", qiv::Regex::kIgnoreCase);
    if (const auto m = separator.search(fixture)) {
      const std::string first = _safe_field(txt::slice(fixture, 0, m->start()));
      const std::string second = _safe_field(txt::slice_from(fixture, m->end()));
      if (home.empty()) home = first;
      if (away.empty()) away = second;
    }
  }
  Json out = Json::object();
  // This holds the clause text, not a flag; resolve_txt_scope only tests whether it is empty.
  out["all"] = _explicit_all_scope_clause(text);
  out["league"] = league;
  out["team"] = team;
  out["kickoff"] = kickoff;
  out["fixture"] = fixture;
  out["home"] = home;
  out["away"] = away;
  out["timezone"] = timezone;
  return out;
}

std::string extract_txt_betting_rule_body(const Json& value) {
  std::vector<std::string> kept;
  for (const std::string& clause : clauses(normalized(value))) {
    const std::string trimmed = txt::strip(clause);
    // Each kept clause is stripped, so the join puts no blanks around "；".
    if (trimmed.empty() || identity_field().match(trimmed) || all_scope_clause().fullmatch(trimmed)) continue;
    kept.push_back(trimmed);
  }
  return txt::join(kept, "；");
}

void _validate_requested_timezone(const std::string& timezone) {
  if (timezone.empty()) return;
  static const qiv::Regex noise(R"([\s_-]+)");
  // Blanks, underscores and hyphens are removed before casefold. For example, "America/New_York"
  // becomes "america/newyork" and "ET" becomes "et".
  const std::string key = txt::casefold(noise.replace_all(txt::nfkc(timezone), ""));
  for (const char* accepted : {"美东", "americanewyork", "america/newyork", "et"})
    if (key == accepted) return;
  // This failure is thrown, unlike _scope_failure, which only builds one. It carries the zone
  // exactly as typed.
  throw ScopeResolutionError("UNSUPPORTED_TIMEZONE", "只支持America/New_York（美东/ET）开赛时间。",
                             Json{{"timezone", timezone}});
}

ScopeResolutionError _scope_failure(const std::string& code, const std::string& reason, const Json& fields) {
  std::vector<std::string> lines;
  // The order is fixed, and team, fixture and timezone are never echoed. Example: reason plus
  // "\n输入联赛=英超\n输入主队=A".
  const std::pair<const char*, const char*> inputs[] = {
      {"league", "输入联赛"}, {"kickoff", "输入开赛时间"}, {"home", "输入主队"}, {"away", "输入客队"}};
  for (const auto& [key, label] : inputs) {
    const std::string value = _safe_field(qiv::json::member(fields, key));
    if (!value.empty()) lines.push_back(std::string(label) + "=" + value);
  }
  const std::string full = lines.empty() ? reason : reason + "\n" + txt::join(lines, "\n");
  // A non-object fields value is stored as an empty object.
  return ScopeResolutionError(code, full, fields.is_object() ? fields : Json::object());
}

}  // namespace qiv_match_catalog
