// The pieces of JSON's string syntax that the store's reader and the provider engine's reader
// share: the four hex digits of a \u escape and the UTF-8 form of a code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvex {

// The value of the four hex digits at text[p], or -1 when there are fewer or one is not hex.
long hex4(std::string_view text, std::size_t p);

// Appends code point c (at most U+10FFFF, not a surrogate) to out as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace norvex
