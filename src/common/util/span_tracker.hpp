#pragma once
// Records which characters of a rule sentence some parser step understood, with a
// short label per recognised piece; what no step recognised is the residual text,
// which blocks saving the rule. Both rule text parsers use it, each with its own list
// of filler words (words that carry no rule meaning and never count as residual).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/regex.hpp"

namespace qiv {

// Compiles a pattern built at run time from user data (team names and the like);
// nullopt when it cannot be compiled (for instance when it is too large), so a
// caller treats it as matching nothing instead of failing.
std::optional<Regex> compile_pattern(std::string_view pattern, unsigned flags = Regex::kNone);

class SpanTracker {
 public:
  using Label = std::pair<std::string, std::string>;  // (label, recognised text)

  // `filler` matches one filler word; it must outlive the tracker. Ill-formed UTF-8
  // in `text` is read as U+FFFD, so positions of matches and of used() agree.
  SpanTracker(std::string text, const Regex& filler);

  const std::string& text() const { return text_; }
  // One entry per code point of text(); true where recognised.
  const std::vector<bool>& used() const { return used_; }
  const std::vector<Label>& labels() const { return labels_; }

  // Marks the whole match (group 0) as recognised; adds (label, matched text) when
  // label is not empty. An absent match does nothing.
  void mark_match(const std::optional<RegexMatch>& match, std::string_view label = "");
  void mark_match(const RegexMatch& match, std::string_view label = "");

  // First match anywhere, marked; nullopt (nothing recorded) when there is none.
  std::optional<RegexMatch> search(const Regex& pattern, std::string_view label = "");
  // Run-time patterns: one that does not compile matches nothing.
  std::optional<RegexMatch> search(std::string_view pattern, unsigned flags, std::string_view label = "");

  // Every non-overlapping match, each marked with its own label entry.
  std::vector<RegexMatch> finditer(const Regex& pattern, std::string_view label = "");
  std::vector<RegexMatch> finditer(std::string_view pattern, unsigned flags, std::string_view label = "");

  // Marks every non-overlapping occurrence of `literal`; one label entry (label,
  // literal) when at least one was found. Returns whether one was found.
  bool mark_literal(std::string_view literal, std::string_view label = "");

  // One "label: recognised text" line per distinct label entry, in the order of first
  // recognition.
  std::vector<std::string> recognized_lines() const;

  // The unrecognised text: recognised characters blanked, separator runs removed (the
  // pieces left close up), filler words removed until none is left, white space
  // stripped at both ends. Changes nothing.
  std::string residual() const;

 private:
  void mark_range(long long start, long long end);
  std::string text_;
  const Regex* filler_;
  std::vector<bool> used_;
  std::vector<Label> labels_;
};

}  // namespace qiv
