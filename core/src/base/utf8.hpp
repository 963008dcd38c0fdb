// Text as the core meets it: bytes from the network or a file that may not be valid UTF-8, and
// user-entered values with blanks around them. The one definition of valid UTF-8 in the core.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvex {

// Length of the valid UTF-8 sequence that starts at text[i] (a byte of 0x80 or more), or 0 when
// it is not one: overlong forms, encoded surrogates and code points beyond U+10FFFF are invalid.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// The code point of the valid UTF-8 sequence that starts at text[i]; sets *len to its bytes.
char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t* len);

// Appends code point c (at most U+10FFFF, not a surrogate) to out as UTF-8.
void append_utf8(std::string& out, char32_t c);

// The bytes as UTF-8, each invalid sequence (its longest valid-looking prefix, at least one byte)
// replaced with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// Appends the result of to_valid_utf8 to out.
void append_valid_utf8(std::string& out, std::string_view bytes);
// The bytes themselves when they are valid UTF-8, else their repaired copy kept in storage.
std::string_view valid_utf8_view(std::string_view bytes, std::string& storage);

// True for the Unicode White_Space characters.
bool is_unicode_white_space(char32_t c);

// Without leading and trailing Unicode white space. The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The first max_chars Unicode scalar values of valid UTF-8 text, or the whole text.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

}  // namespace norvex
