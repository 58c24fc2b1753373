#include "util/xml_memory.hpp"

#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

#include <pugixml.hpp>

namespace qiv::xml {
namespace {

constexpr std::size_t kHeader = alignof(std::max_align_t);  // keeps the block aligned
constexpr std::size_t kSmall = 4096;                         // smaller blocks are not kept
constexpr std::size_t kKeepAtMost = 64u << 20;

// Blocks are rounded up to a size class of 1/8 of their power of two, so that the
// slightly different sizes of the next document's blocks find the kept ones.
std::size_t size_class(std::size_t n) {
  std::size_t step = 1;
  while ((step << 4) <= n) step <<= 1;  // step = 2^(floor(log2 n) - 3)
  return (n + step - 1) / step * step;
}

struct Cache {
  std::mutex mutex;
  std::multimap<std::size_t, void*> free_blocks;  // by size class
  std::size_t kept = 0;
};

Cache& cache() {
  static Cache* c = new Cache;  // never destroyed: documents may outlive static destruction
  return *c;
}

void* allocate(std::size_t n) {
  const std::size_t size = n < kSmall ? n : size_class(n);
  if (size >= kSmall) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (auto it = c.free_blocks.find(size); it != c.free_blocks.end()) {
      void* block = it->second;
      c.free_blocks.erase(it);
      c.kept -= size;
      return static_cast<char*>(block) + kHeader;
    }
  }
  void* block = std::malloc(kHeader + size);
  if (!block) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  return static_cast<char*>(block) + kHeader;
}

void deallocate(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  const std::size_t size = *static_cast<std::size_t*>(block);
  if (size >= kSmall) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.kept + size <= kKeepAtMost) {
      c.free_blocks.emplace(size, block);
      c.kept += size;
      return;
    }
  }
  std::free(block);
}

}  // namespace

void keep_parser_memory() {
  static const bool installed = [] {
    pugi::set_memory_management_functions(allocate, deallocate);
    return true;
  }();
  (void)installed;
}

// Installed while the program starts, before any document exists: a block from the
// default functions must never reach `deallocate`. (The object file is linked whenever
// documents are parsed through parse_document, which calls the function too.)
[[maybe_unused]] const bool kInstalledAtStart = (keep_parser_memory(), true);

}  // namespace qiv::xml
