#include "os/memory.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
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

#if defined(__GLIBC__)
namespace {
constexpr int kKeptFreeMemory = 256 << 20;
// Whether keep_freed_memory_for_reuse has raised the trim threshold; until then glibc's own
// threshold stands and is not to be touched.
std::atomic<bool> keeping_freed_memory{false};
}  // namespace
#endif

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    // glibc returns the top of the heap to the system as soon as 128 KB of it is free; a parsed
    // history is tens of megabytes of small blocks, freed at the end of every command.
    mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
    keeping_freed_memory = true;
  });
#endif
}

void release_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void release_freed_memory_of_this_thread() {
#if defined(__GLIBC__)
  // malloc_trim hands back the free pages inside every heap, but the free end of a thread's heap
  // only when that thread frees a block of 64 KB or more and the end passes the trim threshold.
  // So: the threshold down for a moment, and such a block (below the mmap threshold, so it comes
  // from this thread's heap) freed here. Other threads freeing meanwhile only trim a little early.
  constexpr std::size_t kTrimmingBlock = 96 << 10;
  if (!keeping_freed_memory) return;
  mallopt(M_TRIM_THRESHOLD, 0);
  void* volatile block = std::malloc(kTrimmingBlock);  // volatile: the pair is not optimised away
  std::free(block);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
#endif
}

}  // namespace norvex
