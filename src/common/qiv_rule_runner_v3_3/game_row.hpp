#pragma once
// One row of a game-list reply read in one pass over its children.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qiv_rule_runner_v3_3 {

// The row tags that game records are read from, in the order the site writes them.
enum class RowTag : std::uint8_t {
  GID, GIDM, LID, LEAGUE, TEAM_H, TEAM_C, STRONG, DATETIME, SYSTIME,
  IS_RB, ISMASTER, GOPEN, RETIMESET, SCORE_H, SCORE_C, REDCARD_H, REDCARD_C,
  RATIO_RE, IOR_REH, IOR_REC, RATIO_ROUO, RATIO_ROUU, IOR_ROUC, IOR_ROUH,
  RATIO_R, IOR_RH, IOR_RC, RATIO_OUO, RATIO_OUU, IOR_OUC, IOR_OUH,
};
inline constexpr std::size_t kRowTagCount = static_cast<std::size_t>(RowTag::IOR_OUH) + 1;

// The tag's element name ("GID").
const char* row_tag_name(RowTag tag);

// The index of the row tag named `name` (kRowTagCount for another name), trying
// `expected` first: the site writes the tags in their order.
std::size_t row_tag_index(std::string_view name, std::size_t expected);

// Whether the `n` bytes at `a` and `b` are the same; inline, without a library call, for
// the short names of a reply.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return false;
  return true;
}

// For each row tag, what `txt` reads from the row (the text of the first direct child
// of that name, trimmed; empty when there is none), found in one pass over the row's
// children instead of one search per tag. One GameRow serves row after row: texts are
// valid until the next read() and while the reply lives.
class GameRow {
 public:
  void read(const pugi::xml_node& g);
  std::string_view text(RowTag tag) const { return texts_[static_cast<std::size_t>(tag)]; }

  // The same row filled by a scan of the reply text: begin(), then child() for each
  // child element in order with its name and its untrimmed text (one run of the reply).
  void begin();
  void child(std::string_view name, std::string_view raw);
  // The row tag the site writes next (kRowTagCount after the last), and the same as
  // child() for a child already known to be that tag.
  std::size_t expected() const { return expected_; }
  void child_of_tag(std::size_t index, std::string_view raw);

 private:
  std::array<std::string_view, kRowTagCount> texts_{};
  std::array<bool, kRowTagCount> seen_{};
  std::size_t expected_ = 0;
  std::array<std::string, kRowTagCount> owned_{};  // texts that are not one run of the document
};

}  // namespace qiv_rule_runner_v3_3
