#pragma once
// Regular expressions with the system's pattern semantics, on PCRE2:
//  - \d \w \s are Unicode-aware; \uXXXX is the code point XXXX;
//  - a dot matches anything but a line feed; $ matches at the end or before a final
//    line feed; alternatives are tried in order (leftmost-first, not longest);
//  - ignore-case uses Unicode simple case folding;
//  - positions are code-point indices into the subject.
// A compiled Regex is immutable and may be shared between threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

class RegexMatch {
 public:
  // Code-point positions of a group; -1 when the group did not take part.
  long long start(int group = 0) const;
  long long end(int group = 0) const;
  bool matched(int group = 0) const;
  // Text of a group; empty when it did not take part.
  std::string group(int group = 0) const;
  std::string group(std::string_view name) const;
  bool matched(std::string_view name) const;
  int group_count() const { return static_cast<int>(spans_.size()) - 1; }

 private:
  friend class Regex;
  struct Span {
    long long cp_start = -1, cp_end = -1;
    std::string text;
  };
  std::vector<Span> spans_;
  std::shared_ptr<const void> code_;  // for named-group lookup
  int index_of(std::string_view name) const;
};

class Regex {
 public:
  // kDotAll: a dot matches line feeds too.
  enum Flags : unsigned { kNone = 0, kIgnoreCase = 1, kDotAll = 2 };

  // Throws std::invalid_argument for a pattern that does not compile (a programming error).
  explicit Regex(std::string_view pattern, unsigned flags = kNone);

  // Leftmost match at or after code-point index `pos`.
  std::optional<RegexMatch> search(std::string_view text, size_t pos = 0) const;
  // Match that begins exactly at code-point index `pos`.
  std::optional<RegexMatch> match(std::string_view text, size_t pos = 0) const;
  // Match of the whole text.
  std::optional<RegexMatch> fullmatch(std::string_view text) const;
  // Every non-overlapping match, left to right.
  std::vector<RegexMatch> finditer(std::string_view text) const;
  bool contains_match(std::string_view text) const { return search(text).has_value(); }
  // Replaces every match by `replacement` taken literally.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

  const std::string& pattern() const { return pattern_; }

  // Escapes a word so that a pattern matches only the word itself.
  static std::string escape(std::string_view word);

 private:
  enum class Mode { kSearch, kAnchored, kFull };
  // `known_byte`/`known_cp` name a code-point boundary whose index is already known, so
  // positions are counted from there instead of from the start (finditer stays linear).
  std::optional<RegexMatch> run(std::string_view text, size_t byte_pos, Mode mode, size_t known_byte = 0,
                                size_t known_cp = 0) const;
  std::string pattern_;
  std::shared_ptr<const void> code_;
};

}  // namespace qiv
