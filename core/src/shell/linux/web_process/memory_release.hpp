// What the window and the module loaded into the page's web process (memory_release_module.cpp)
// say to each other.
#pragma once

namespace norvex {

// The window's request, after a quiet spell, that the web process hand its free memory back to
// the system; the module answers with a message of the same name once it has.
inline constexpr char kReleaseFreedMemoryMessage[] = "release-freed-memory";

}  // namespace norvex
