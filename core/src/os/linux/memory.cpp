#include "os/memory.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace norvex {

void reserve_large(std::string& out, std::size_t needed) {
  if (needed <= out.capacity()) return;
  out.reserve(std::max(needed, 2 * out.capacity()));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (out.capacity() < 4 * kHugePage) return;
  auto first = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
  auto last = reinterpret_cast<std::uintptr_t>(out.data() + out.capacity());
  first = (first + kHugePage - 1) & ~(kHugePage - 1);
  last &= ~(kHugePage - 1);
  // Only advice: where huge pages are off or unavailable nothing changes.
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    // glibc returns the top of the heap to the system as soon as 128 KB of it is free; a parsed
    // history is tens of megabytes of small blocks, freed at the end of every command.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  });
#endif
}

void release_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace norvex
