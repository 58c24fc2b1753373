/*
 * Tracks which code points of one sentence have been recognised. search, finditer and mark_literal
 * find pieces and mark them through mark_match or mark_range, which set flags in used_ and append
 * label entries. residual then reads the flags to show what is left. Run-time patterns go through
 * compile_pattern, which turns a compile failure into "no match"; the filler regex is used only by
 * residual.
 */
#include "util/span_tracker.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace qiv {

namespace txt = qiv::text;

namespace {
const Regex& separator_re() {
  // A run of white space or ASCII or full-width punctuation; residual deletes each run outright,
  // so "a , b" closes up to "ab".
  static const Regex re(R"([\s;,，；。.!！?？:：()（）\[\]{}]+)");
  return re;
}
}  // namespace

std::optional<Regex> compile_pattern(std::string_view pattern, unsigned flags) {
  try {
    return Regex(pattern, flags);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

SpanTracker::SpanTracker(std::string text, const Regex& filler)
    : text_(txt::is_valid_utf8(text) ? std::move(text) : txt::to_utf8(txt::to_u32(text))), filler_(&filler) {
  used_.assign(txt::length(text_), false);
}

void SpanTracker::mark_range(long long start, long long end) {
  const long long n = static_cast<long long>(used_.size());
  // Clamping keeps the fill inside used_: with n = 5, (-3, 2) marks 0..2 and (4, 3) marks nothing.
  start = std::clamp(start, 0LL, n);
  end = std::clamp(end, start, n);
  std::fill(used_.begin() + start, used_.begin() + end, true);
}

void SpanTracker::mark_match(const RegexMatch& match, std::string_view label) {
  if (!match.matched(0)) return;
  mark_range(match.start(0), match.end(0));
  // The label records the whole match text, not any group.
  if (!label.empty()) labels_.emplace_back(std::string(label), match.group(0));
}

void SpanTracker::mark_match(const std::optional<RegexMatch>& match, std::string_view label) {
  if (match) mark_match(*match, label);
}

std::optional<RegexMatch> SpanTracker::search(const Regex& pattern, std::string_view label) {
  auto m = pattern.search(text_);
  mark_match(m, label);
  return m;
}

std::optional<RegexMatch> SpanTracker::search(std::string_view pattern, unsigned flags,
                                                   std::string_view label) {
  auto re = compile_pattern(pattern, flags);
  // A pattern that does not compile records nothing and returns nullopt, the same as a miss.
  if (!re) return std::nullopt;
  return search(*re, label);
}

std::vector<RegexMatch> SpanTracker::finditer(const Regex& pattern, std::string_view label) {
  auto all = pattern.finditer(text_);
  for (const auto& m : all) mark_match(m, label);
  return all;
}

std::vector<RegexMatch> SpanTracker::finditer(std::string_view pattern, unsigned flags,
                                                   std::string_view label) {
  auto re = compile_pattern(pattern, flags);
  if (!re) return {};
  return finditer(*re, label);
}

bool SpanTracker::mark_literal(std::string_view literal, std::string_view label) {
  if (literal.empty()) return false;
  bool found = false;
  // Byte search is safe here: both texts are well-formed UTF-8, so a hit always
  // starts on a character boundary.
  size_t pos = 0, cp_pos = 0, cp_scanned_to = 0;
  const long long lit_len = static_cast<long long>(txt::length(literal));
  while ((pos = text_.find(literal, pos)) != std::string::npos) {
    // Counts code points only in the bytes between the previous hit and this one, so the scan
    // stays linear. For "xéab ab" and "ab": first hit at byte 3 gives cp 2; the next at byte 6
    // adds the three code points "ab " giving cp 5.
    cp_pos += txt::length(std::string_view(text_).substr(cp_scanned_to, pos - cp_scanned_to));
    cp_scanned_to = pos;
    mark_range(static_cast<long long>(cp_pos), static_cast<long long>(cp_pos) + lit_len);
    found = true;
    // Skipping the whole literal keeps hits apart: "aaa" with "aa" marks only 0..2.
    pos += literal.size();
  }
  if (found && !label.empty()) labels_.emplace_back(std::string(label), std::string(literal));
  return found;
}

std::vector<std::string> SpanTracker::recognized_lines() const {
  std::vector<std::string> out;
  for (const auto& [label, seen] : labels_) {
    std::string line = label + ": " + seen;
    // Repeated (label, text) pairs give one line, kept at its first position.
    if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(std::move(line));
  }
  return out;
}

std::string SpanTracker::residual() const {
  std::u32string chars = txt::to_u32(text_);
  for (size_t i = 0; i < chars.size() && i < used_.size(); ++i) {
    // Blanking rather than erasing keeps chars aligned index by index with used_; the blanks then
    // go in the separator pass.
    if (used_[i]) chars[i] = U' ';
  }
  std::string rest = separator_re().replace_all(txt::to_utf8(chars), "");
  // Repeats until a pass changes nothing, because deleting one filler can bring pieces together
  // that match again.
  for (;;) {
    std::string next = filler_->replace_all(rest, "");
    if (next == rest) break;
    rest = std::move(next);
  }
  return txt::strip(rest);
}

}  // namespace qiv
