/*
 * Keeps the pair memory in three arrays: entries_ holds each pair with links to its older and
 * newer neighbours, slots_ is a linear-probing hash index of entry indexes, and free_ lists entry
 * indexes released by eviction for reuse. remember probes slots_, then either refreshes the entry
 * it found or fills a new one, and evicts from oldest_ until the count is back within the bound.
 */
#include "qiv_rule_runner_v3_5_auto/pair_memory.hpp"

namespace qiv_rule_runner_v3_5_auto {

// Slots double from 16 until there are at least twice bound + 1 of them, so even right after an
// insert, before eviction, half the table is empty and every probe ends at an empty slot; for
// bound 100 that gives 256 slots, mask 255 and shift 56.
PairMemory::PairMemory(std::size_t bound) : bound_(bound) {
  std::size_t slots = 16;
  int bits = 4;
  while (slots < 2 * (bound + 1)) slots <<= 1, ++bits;  // at most half full
  mask_ = slots - 1;
  shift_ = 64 - bits;
  clear();
}

void PairMemory::clear() {
  entries_.clear();
  free_.clear();
  slots_.assign(mask_ + 1, kNone);
  count_ = 0;
  oldest_ = newest_ = kNone;
}

// Multiplies by a fixed odd constant and keeps only the top 64 - shift_ bits, which always fall in
// 0..mask_.
std::size_t PairMemory::home(std::uint64_t key) const {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
}

std::size_t PairMemory::probe(std::uint64_t key) const {
  std::size_t slot = home(key);
  while (slots_[slot] != kNone && entries_[slots_[slot]].key != key) slot = (slot + 1) & mask_;
  return slot;
}

// Linear probing without tombstones: entries after the emptied slot that cannot be
// reached any more from their home slot move back into it.
void PairMemory::erase_slot(std::size_t slot) {
  std::size_t next = slot;
  for (;;) {
    next = (next + 1) & mask_;
    if (slots_[next] == kNone) break;
    const std::size_t want = home(entries_[slots_[next]].key);
    // The entry moves into the hole only when its distance from its home slot is at least the
    // hole's distance back from it, that is, when the hole lies between its home and its current
    // slot; for example, with the hole at 5 and an entry at 7, home 6 stays and home 4 moves.
    if (((next - want) & mask_) >= ((next - slot) & mask_)) {
      slots_[slot] = slots_[next];
      slot = next;
    }
  }
  slots_[slot] = kNone;
}

void PairMemory::unlink(std::uint32_t index) {
  Entry& e = entries_[index];
  (e.older != kNone ? entries_[e.older].newer : oldest_) = e.newer;
  (e.newer != kNone ? entries_[e.newer].older : newest_) = e.older;
  e.older = e.newer = kNone;
}

void PairMemory::push_newest(std::uint32_t index) {
  Entry& e = entries_[index];
  e.older = newest_;
  e.newer = kNone;
  (newest_ != kNone ? entries_[newest_].newer : oldest_) = index;
  newest_ = index;
}

bool PairMemory::remember(std::uint64_t key, std::uint64_t signature) {
  const std::size_t slot = probe(key);
  if (slots_[slot] != kNone) {
    const std::uint32_t index = slots_[slot];
    if (index != newest_) {
      unlink(index);
      push_newest(index);
    }
    if (entries_[index].signature == signature) return false;
    entries_[index].signature = signature;
    return true;
  }
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  entries_[index].key = key;
  entries_[index].signature = signature;
  slots_[slot] = index;
  push_newest(index);
  ++count_;
  // The slot found above is not used after this point, so erase_slot shifting entries cannot make
  // it stale; with bound 0 the new pair itself is evicted and true is still returned.
  while (count_ > bound_) {
    const std::uint32_t victim = oldest_;
    erase_slot(probe(entries_[victim].key));
    unlink(victim);
    free_.push_back(victim);
    --count_;
  }
  return true;
}

}  // namespace qiv_rule_runner_v3_5_auto
