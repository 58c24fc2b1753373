#include "qiv_rule_runner_v3_3/game_list_scan.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qiv_rule_runner_v3_3 {
namespace {

// Bytes of the plain form: 1 for an ASCII byte that may stand anywhere, 2 for the
// first byte of a multi-byte character, 0 for a byte that sends the reply to the
// checked reader ("&", a carriage return, other control characters, DEL, stray bytes).
constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[c] = 1;
  t['\t'] = t['\n'] = 1;
  t['&'] = 0;
  for (int c = 0xC2; c <= 0xF4; ++c) t[c] = 2;
  return t;
}();

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Replies are scanned sixteen bytes at a time where the processor can (SSE2), else and
// near the end eight at a time, loaded so that the first byte is the
// lowest; in the masks, the high bit of a byte is set where that byte matches.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline __attribute__((always_inline)) std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t v = w ^ (kOnes * c);
  return ~(((v & ~kHighs) + ~kHighs) | v) & kHighs;
}
// In the eight bytes of `w`: the bytes that the plain form does not take as ASCII
// (below 0x20 but tab and line feed, "&", DEL, and every byte from 0x80 up).
inline __attribute__((always_inline)) std::uint64_t not_plain_ascii(std::uint64_t w) {
  const std::uint64_t below = ~((w | kHighs) - kOnes * 0x20) & ~w & kHighs;
  const std::uint64_t allowed = bytes_equal(w, '\t') | bytes_equal(w, '\n');
  return (below & ~allowed) | bytes_equal(w, '&') | bytes_equal(w, 0x7F) | (w & kHighs);
}

// Steps over one character of the plain form at `p` (before `end`); false when the
// bytes there are not one: ill-formed UTF-8, a C1 control, U+FFFE / U+FFFF, or an
// ASCII byte of class 0.
bool plain_char(const unsigned char*& p, const unsigned char* end) {
  const unsigned char c = *p;
  const unsigned char kind = kByteClass[c];
  if (kind == 1) {
    ++p;
    return true;
  }
  if (kind == 0) return false;
  if (c < 0xE0) {
    if (end - p < 2 || !continuation(p[1]) || (c == 0xC2 && p[1] < 0xA0)) return false;
    p += 2;
  } else if (c < 0xF0) {
    if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return false;
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return false;
    p += 3;
  } else {
    if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
    if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return false;
    p += 4;
  }
  return true;
}

// From `from`: the position of the first `stop` byte, every character before it checked
// (the one pass that does the UTF-8 and the character checks); npos when a character is
// not of the plain form or there is no `stop`.
inline __attribute__((always_inline)) std::size_t plain_until(std::string_view text, std::size_t from,
                                                               unsigned char stop) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin + from;
  const auto* end = begin + text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time. A signed "below 0x20" also takes every byte from 0x80 up.
  const __m128i stops = _mm_set1_epi8(static_cast<char>(stop));
  const __m128i below_space = _mm_set1_epi8(0x20);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i odd = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, line_feed)),
                                         _mm_cmplt_epi8(v, below_space));
    const __m128i look = _mm_or_si128(_mm_or_si128(odd, _mm_cmpeq_epi8(v, stops)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, del)));
    const int mask = _mm_movemask_epi8(look);
    if (mask == 0) {
      p += 16;
      continue;
    }
    // The first byte that is a stop or needs a closer look.
    p += std::countr_zero(static_cast<unsigned>(mask));
    if (*p == stop) return static_cast<std::size_t>(p - begin);
    if (!plain_char(p, end)) return std::string_view::npos;
  }
#endif
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t hit = bytes_equal(w, stop);
      const std::uint64_t bad = not_plain_ascii(w);
      if ((hit | bad) == 0) {
        p += 8;
        continue;
      }
      // The first byte that is a stop or needs a closer look.
      const int at = std::countr_zero(hit | bad) / 8;
      p += at;
      if (*p == stop) return static_cast<std::size_t>(p - begin);
      if (!plain_char(p, end)) return std::string_view::npos;
      continue;
    }
    if (*p == stop) return static_cast<std::size_t>(p - begin);
    if (!plain_char(p, end)) return std::string_view::npos;
  }
  return std::string_view::npos;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Names of the plain form: 1 for a byte that may begin one, 2 for one that may only follow.
constexpr std::array<unsigned char, 256> kNameClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + ('a' - 'A')] = 1;
  t['_'] = t[':'] = 1;
  for (int c = '0'; c <= '9'; ++c) t[c] = 2;
  t['-'] = t['.'] = 2;
  return t;
}();
bool name_start(char c) { return kNameClass[static_cast<unsigned char>(c)] == 1; }
bool name_char(char c) { return kNameClass[static_cast<unsigned char>(c)] != 0; }

// The start and end tags of each row tag ("<GID>", "</GID>"), padded to sixteen bytes.
struct TagForms {
  struct Form {
    std::array<char, 16> bytes{};
    std::size_t size = 0;
    std::uint64_t keep[2] = {0, 0};  // which bits of the two halves belong to the tag
  };
  std::array<Form, kRowTagCount> open, close;
  TagForms() {
    for (std::size_t i = 0; i < kRowTagCount; ++i) {
      const std::string_view name = row_tag_name(static_cast<RowTag>(i));
      const auto fill = [name](Form& f, std::string_view lead) {
        f.size = lead.size() + name.size() + 1;
        std::memcpy(f.bytes.data(), lead.data(), lead.size());
        std::memcpy(f.bytes.data() + lead.size(), name.data(), name.size());
        f.bytes[f.size - 1] = '>';
        for (std::size_t b = 0; b < f.size; ++b) f.keep[b / 8] |= 0xFFULL << (b % 8 * 8);
      };
      fill(open[i], "<");
      fill(close[i], "</");
    }
  }
};
const TagForms& tag_forms() {
  static const TagForms forms;
  return forms;
}

// Whether `text` holds `form` at `at`, comparing sixteen bytes at once (with no branch on
// the length, which differs from tag to tag); false too when fewer than sixteen bytes
// remain from `at`, where the caller's general path reads on.
inline __attribute__((always_inline)) bool form_at(std::string_view text, std::size_t at, const TagForms::Form& form) {
  if (text.size() - at < 16) return false;
  std::uint64_t a[2], b[2];
  std::memcpy(a, text.data() + at, 16);
  std::memcpy(b, form.bytes.data(), 16);
  return (((a[0] ^ b[0]) & form.keep[0]) | ((a[1] ^ b[1]) & form.keep[1])) == 0;
}

class Scanner {
  struct Open {
    std::string_view name;
    std::size_t text_from;  // where its content begins
  };

 public:
  Scanner(std::string_view body, const std::function<void(const GameRow&)>& row) : s_(body), emit_(row) {}

  bool run() {
    skip_space();
    // The XML declaration; any other processing instruction goes to the checked reader.
    if (s_.substr(i_, 5) == "<?xml" && i_ + 5 < s_.size() && space(s_[i_ + 5])) {
      const std::size_t end = plain_until(s_, i_ + 5, '>');
      if (end == std::string_view::npos || s_[end - 1] != '?') return false;
      i_ = end + 1;
    }
    int roots = 0;
    while (true) {
      skip_space();
      if (i_ == s_.size()) break;
      if (s_[i_] != '<' || ++roots > 1 || !element()) return false;
    }
    return roots == 1;
  }

 private:
  void skip_space() {
    std::size_t i = i_;
    while (i < s_.size() && space(s_[i])) ++i;
    i_ = i;
  }

  bool read_name(std::string_view& name) {
    const std::size_t from = i_;
    if (from >= s_.size() || !name_start(s_[from])) return false;
    std::size_t i = from + 1;
    while (i < s_.size() && name_char(s_[i])) ++i;
    i_ = i;
    name = s_.substr(from, i - from);
    return true;
  }

  // After "<name": the attributes up to ">" or "/>". Attributes given twice, or values
  // holding "<", go to the checked reader.
  bool attributes(bool& empty) {
    // Names seen so far; left uninitialised, as filling it costs more than the scan of a tag.
    struct Seen {
      const char* data;
      std::size_t size;
    } seen[8];
    constexpr std::size_t kMaxAttributes = 8;
    std::size_t count = 0;
    while (true) {
      const std::size_t before = i_;
      skip_space();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == '>') {
        ++i_;
        empty = false;
        return true;
      }
      if (s_[i_] == '/') {
        if (i_ + 1 >= s_.size() || s_[i_ + 1] != '>') return false;
        i_ += 2;
        empty = true;
        return true;
      }
      std::string_view name;
      if (i_ == before || !read_name(name)) return false;
      skip_space();
      if (i_ >= s_.size() || s_[i_] != '=') return false;
      ++i_;
      skip_space();
      if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
      const std::size_t close = plain_until(s_, i_ + 1, static_cast<unsigned char>(s_[i_]));
      if (close == std::string_view::npos || s_.substr(i_, close - i_).find('<') != std::string_view::npos) {
        return false;
      }
      i_ = close + 1;
      if (count == kMaxAttributes) return false;
      for (std::size_t k = 0; k < count; ++k)
        if (std::string_view(seen[k].data, seen[k].size) == name) return false;
      seen[count++] = {name.data(), name.size()};
    }
  }

  // One element from its "<" to the end of its end tag, without recursion.
  bool element() {
    std::vector<Open>& stack = stack_;
    stack.clear();
    std::size_t holder = 0;  // depth of the open row holder ("ec" below the root), 0 for none
    std::size_t game = 0;    // depth of the open row, 0 for none
    while (true) {
      // Here s_[i_] == '<'.
      if (game && stack.size() == game && expected_field()) {
        i_ = next_tag(i_);
        if (i_ == std::string_view::npos) return false;
        continue;
      }
      const std::size_t tag_start = i_;
      if (i_ + 1 >= s_.size()) return false;
      if (s_[i_ + 1] == '/') {
        i_ += 2;
        // The end tag must name the open element: compared in place, then the name must end.
        if (stack.empty()) return false;
        const std::string_view name = stack.back().name;
        if (s_.size() - i_ <= name.size() || !same_bytes(s_.data() + i_, name.data(), name.size()) ||
            name_char(s_[i_ + name.size()])) {
          return false;
        }
        i_ += name.size();
        skip_space();
        if (i_ >= s_.size() || s_[i_] != '>') return false;
        ++i_;
        close(stack.back(), stack.size(), tag_start, holder, game);
        stack.pop_back();
      } else {
        ++i_;
        std::string_view name;
        bool empty = false;
        if (!read_name(name) || !attributes(empty)) return false;
        const std::size_t depth = stack.size() + 1;
        if (game && depth > game + 1) return false;  // a field with elements inside
        if (name == "ec" && depth >= 2) {
          if (holder) return false;  // rows of nested holders come in another order
          holder = depth;
        } else if (holder && depth == holder + 1 && name == "game") {
          game = depth;
          row_.begin();
        }
        const Open open{name, i_};
        if (empty) {
          close(open, depth, i_, holder, game);
        } else if (!(game && depth == game + 1 && field(name))) {
          stack.push_back(open);
        }
      }
      if (stack.empty()) return true;
      i_ = next_tag(i_);
      if (i_ == std::string_view::npos) return false;
    }
  }

  // The next "<" from `from`, the text before it checked; the site's usual separator, a
  // line feed alone, is taken without a scan.
  std::size_t next_tag(std::size_t from) const {
    if (s_.size() - from >= 2 && s_[from] == '\n' && s_[from + 1] == '<') return from + 1;
    return plain_until(s_, from, '<');
  }

  // The field the site writes next in the open row, in its usual form
  // "<NAME>text</NAME>" (the common case, without reading the name); false (nothing
  // read) for anything else.
  bool expected_field() {
    const std::size_t tag = row_.expected();
    if (tag >= kRowTagCount) return false;
    const TagForms& forms = tag_forms();
    if (!form_at(s_, i_, forms.open[tag])) return false;
    const std::size_t text_from = i_ + forms.open[tag].size;
    const std::size_t text_end = plain_until(s_, text_from, '<');
    if (text_end == std::string_view::npos || !form_at(s_, text_end, forms.close[tag])) return false;
    row_.child_of_tag(tag, s_.substr(text_from, text_end - text_from));
    i_ = text_end + forms.close[tag].size;
    return true;
  }

  // A field of the open row in its usual form "<NAME>text</NAME>", read whole from just
  // after its start tag up to after its end tag; false (nothing read) for another form,
  // which the general path then reads.
  bool field(std::string_view name) {
    const std::size_t text_end = plain_until(s_, i_, '<');
    if (text_end == std::string_view::npos || s_.size() - text_end < name.size() + 3 || s_[text_end + 1] != '/' ||
        !same_bytes(s_.data() + text_end + 2, name.data(), name.size()) || s_[text_end + 2 + name.size()] != '>') {
      return false;
    }
    row_.child(name, s_.substr(i_, text_end - i_));
    i_ = text_end + 3 + name.size();
    return true;
  }

  // The element `done` at `depth` ends; its content ran up to `content_end`.
  void close(const Open& done, std::size_t depth, std::size_t content_end, std::size_t& holder, std::size_t& game) {
    if (game && depth == game + 1) {
      // A field with child elements never gets here (element() gives up on it).
      row_.child(done.name, s_.substr(done.text_from, content_end - done.text_from));
    } else if (game && depth == game) {
      emit_(row_);
      game = 0;
    } else if (holder && depth == holder) {
      holder = 0;
    }
  }

  std::string_view s_;
  const std::function<void(const GameRow&)>& emit_;
  std::size_t i_ = 0;
  GameRow row_;
  std::vector<Open> stack_;
};

}  // namespace

bool scan_game_rows(std::string_view body, const std::function<void(const GameRow&)>& row) {
  return Scanner(body, row).run();
}

}  // namespace qiv_rule_runner_v3_3
