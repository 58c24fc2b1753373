// The bounded pair memory behind the "[SCOPE]" line, checked against a plain
// least-recently-seen list over long random runs: small bounds force constant
// eviction, and few distinct keys on a small table force long probe chains whose
// deletions must keep every remaining key reachable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>
#include <utility>

#include "qiv_rule_runner_v3_5_auto/pair_memory.hpp"

namespace {

using qiv_rule_runner_v3_5_auto::PairMemory;

// key -> signature, oldest first.
struct Reference {
  std::size_t bound;
  std::list<std::pair<std::uint64_t, std::uint64_t>> order;
  bool remember(std::uint64_t key, std::uint64_t signature) {
    auto it = std::find_if(order.begin(), order.end(), [key](const auto& e) { return e.first == key; });
    bool changed = true;
    if (it != order.end()) {
      changed = it->second != signature;
      order.erase(it);
    }
    order.emplace_back(key, signature);
    while (order.size() > bound) order.pop_front();
    return changed;
  }
};

TEST(PairMemory, AgreesWithALeastRecentlySeenList) {
  struct Case {
    std::size_t bound;
    std::uint64_t distinct_keys, distinct_signatures;
    bool clustered;  // keys that share their home slot region
  };
  const Case cases[] = {{1, 3, 2, false}, {7, 20, 3, false}, {64, 100, 2, false}, {64, 100, 2, true}, {500, 400, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    PairMemory memory(c.bound);
    Reference reference{c.bound, {}};
    std::mt19937_64 random(c.bound);
    for (int step = 0; step < 20000; ++step) {
      std::uint64_t key = random() % c.distinct_keys;
      if (c.clustered) key <<= 40;  // equal low bits: the multiplicative home spreads them less
      const std::uint64_t signature = random() % c.distinct_signatures;
      ASSERT_EQ(memory.remember(key, signature), reference.remember(key, signature)) << "step " << step;
      ASSERT_EQ(memory.size(), reference.order.size());
    }
    memory.clear();
    EXPECT_EQ(memory.size(), 0u);
    EXPECT_TRUE(memory.remember(0, 0));
  }
}

}  // namespace
