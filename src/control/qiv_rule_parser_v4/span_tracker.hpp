#pragma once
// Records which characters of a rule sentence some parser step understood, with a
// short label per recognised piece; what no step recognised is the residual text,
// which blocks saving the rule.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/regex.hpp"

namespace qiv_rule_parser_v4 {

// Filler words that carry no rule meaning of their own; longer words stand before
// the words they begin with, so they are removed whole.
const qiv::Regex& FILLER_RE();

// Compiles a pattern built at run time from user data (team names and the like);
// nullopt when it cannot be compiled (for instance when it is too large), so a
// caller treats it as matching nothing instead of failing.
std::optional<qiv::Regex> compile_pattern(std::string_view pattern, unsigned flags = qiv::Regex::kNone);

class SpanTracker {
 public:
  using Label = std::pair<std::string, std::string>;  // (label, recognised text)

  explicit SpanTracker(std::string text);

  const std::string& text() const { return text_; }
  // One entry per code point of text(); true where recognised.
  const std::vector<bool>& used() const { return used_; }
  const std::vector<Label>& labels() const { return labels_; }

  // Marks the whole match (group 0) as recognised; adds (label, matched text) when
  // label is not empty. An absent match does nothing.
  void mark_match(const std::optional<qiv::RegexMatch>& match, std::string_view label = "");
  void mark_match(const qiv::RegexMatch& match, std::string_view label = "");

  // First match anywhere, marked; nullopt (nothing recorded) when there is none.
  std::optional<qiv::RegexMatch> search(const qiv::Regex& pattern, std::string_view label = "");
  // Run-time patterns: one that does not compile matches nothing.
  std::optional<qiv::RegexMatch> search(std::string_view pattern, unsigned flags, std::string_view label = "");

  // Every non-overlapping match, each marked with its own label entry.
  std::vector<qiv::RegexMatch> finditer(const qiv::Regex& pattern, std::string_view label = "");
  std::vector<qiv::RegexMatch> finditer(std::string_view pattern, unsigned flags, std::string_view label = "");

  // Marks every non-overlapping occurrence of `literal`; one label entry (label,
  // literal) when at least one was found. Returns whether one was found.
  bool mark_literal(std::string_view literal, std::string_view label = "");

  // The unrecognised text: recognised characters blanked, separator runs removed,
  // filler words removed until none is left. Changes nothing.
  std::string residual() const;

 private:
  void mark_range(long long start, long long end);
  std::string text_;
  std::vector<bool> used_;
  std::vector<Label> labels_;
};

}  // namespace qiv_rule_parser_v4
