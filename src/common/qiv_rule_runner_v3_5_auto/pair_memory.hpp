#pragma once
// A bounded memory of 64-bit digests: pair digest -> digest of what was last reported
// for the pair, forgetting the least recently seen pair first once it holds more than
// its bound. The entries live in one array, linked oldest to newest by index and found
// through an open-addressed index over the same array, so a whole pass over hundreds of
// thousands of pairs stays in a few megabytes of contiguous memory. Not synchronised.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qiv_rule_runner_v3_5_auto {

class PairMemory {
 public:
  explicit PairMemory(std::size_t bound);

  // Records `signature` for `key` and makes the pair the most recently seen; true when
  // the signature differs from the one held (or none was held).
  bool remember(std::uint64_t key, std::uint64_t signature);
  void clear();
  std::size_t size() const { return count_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Entry {
    std::uint64_t key = 0, signature = 0;
    std::uint32_t older = kNone, newer = kNone;
  };

  std::size_t home(std::uint64_t key) const;
  std::size_t probe(std::uint64_t key) const;  // the key's slot, or the empty slot where it would go
  void erase_slot(std::size_t slot);
  void unlink(std::uint32_t index);
  void push_newest(std::uint32_t index);

  std::size_t bound_, count_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> slots_;  // entry index per slot, kNone when empty
  std::size_t mask_ = 0;
  int shift_ = 0;
  std::uint32_t oldest_ = kNone, newest_ = kNone;
};

}  // namespace qiv_rule_runner_v3_5_auto
