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

}  // namespace norvex
