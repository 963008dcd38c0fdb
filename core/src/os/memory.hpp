// Memory for documents of tens of megabytes (a long history). In fresh memory every 4 KB page
// costs a fault on first touch, which on some machines costs more than parsing or writing the
// text in it; these helpers keep that cost down without changing any result.
#pragma once

#include <cstddef>
#include <string>

namespace norvex {

// Grows the capacity of out to at least `needed` (geometrically, so many small calls stay
// cheap), asking the system for huge pages when the new room is large.
void reserve_large(std::string& out, std::size_t needed);

// Lets the allocator keep freed memory for the next command instead of handing it back to the
// system at once, so a history read and dropped on every command is not faulted in afresh each
// time. Process-wide; the first call does it, later calls do nothing.
void keep_freed_memory_for_reuse();

// Hands the free memory of every heap (the main one and each thread's) back to the system, what
// keep_freed_memory_for_reuse kept included. For a process that lives long: call it when idle,
// so that what it holds is bounded by one burst of work, not by everything it ever did.
void release_freed_memory();

}  // namespace norvex
