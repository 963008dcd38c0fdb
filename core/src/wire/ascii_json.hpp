// JSON text for the page written in ASCII alone. WebKit turns the text it hands to the page into a
// JavaScript string of 16-bit characters as soon as one character lies beyond ASCII, and the
// page's JSON.parse then gives 16-bit strings too: a history of Italian text (an accent in every
// few words) held twice its size in the page's heap. Written with \u escapes, the same text
// arrives as an 8-bit string, and the strings parsed from it are 8-bit wherever their characters
// fit in Latin-1.
#pragma once

#include <string>

namespace norvex {

// The same JSON value with every character beyond ASCII written as a \u escape (a surrogate pair
// beyond U+FFFF); an invalid UTF-8 sequence becomes U+FFFD. Outside its strings JSON text is ASCII
// alone, so only the strings change, and only in how they are written. Text that is ASCII already
// is returned as it is.
std::string json_in_ascii(std::string json);

}  // namespace norvex
