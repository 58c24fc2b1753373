#pragma once
// How often a text shows in a program's output or log.
#include <cstddef>
#include <string>

namespace qiv::test {

// The occurrences of `part` in `text`, none overlapping another (0 for an empty part).
inline std::size_t count_of(const std::string& text, const std::string& part) {
  if (part.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace qiv::test
