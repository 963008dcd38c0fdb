/*
 * Checks, repairs, decodes and measures UTF-8 text. Validation and repair both rest on
 * valid_sequence, which judges one non-ASCII sequence and says how many bytes to replace when it
 * is bad. Decoding, trimming and counting do no such check, so bytes of unknown origin must first
 * go through valid_utf8_view or to_valid_utf8. The views returned here point into the caller's
 * memory and own nothing.
 */
#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace norvex {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char b, unsigned char lo, unsigned char hi) {
  return b >= lo && b <= hi;
}

// Length of the valid sequence starting at text[i], or 0 with *bad set to how many bytes form
// the invalid prefix to replace.
std::size_t valid_sequence(std::string_view text, std::size_t i, std::size_t* bad) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t need = 0;
  // These bounds apply to the second byte only, where some lead bytes allow a narrower range;
  // later bytes use the full 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which fit in one
  // byte.
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
  } else if (b0 == 0xE0) {
    // A second byte below 0xA0 would encode a value under 0x800, an overlong form.
    need = 2, lo = 0xA0;
  } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
    need = 2;
  } else if (b0 == 0xED) {
    // ED A0 80 would be U+D800, the first surrogate, so the second byte stops at 0x9F.
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    // A second byte below 0x90 would encode a value under 0x10000, which fits in three bytes.
    need = 3, lo = 0x90;
  } else if (in(b0, 0xF1, 0xF3)) {
    need = 3;
  } else if (b0 == 0xF4) {
    // F4 8F BF BF is U+10FFFF, the last code point, so a higher second byte is refused.
    need = 3, hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // The byte that fails is not counted in bad, since it may start a sequence of its own. For E2
    // 82 28 the test fails at k = 2, so two bytes are replaced and the "(" survives.
    if (i + k >= text.size() || !in(static_cast<unsigned char>(text[i + k]), lo, hi)) {
      *bad = k;
      return 0;
    }
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t* len) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  }
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for n of 2, 3 or 4. For E2
  // 82 AC, c goes 0x2, 0x82, 0x20AC.
  char32_t c = b0 & (0x7F >> n);
  // The size test keeps reads inside a text cut mid-sequence, but len still reports the full
  // length.
  for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  *len = n;
  return c;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  std::size_t bad = 0;
  return valid_sequence(text, i, &bad);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_valid_utf8(std::string& out, std::string_view bytes) {
  // clean_from marks the first byte not yet copied, so a valid stretch is appended in one piece
  // when an invalid sequence or the end is reached.
  std::size_t i = 0, clean_from = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    std::size_t len = valid_sequence(bytes, i, &bad);
    if (len != 0) {
      i += len;
      continue;
    }
    out.append(bytes.substr(clean_from, i - clean_from));
    out.append(kReplacement);
    // bad is at least 1 on failure, so the loop always advances.
    i += bad;
    clean_from = i;
  }
  out.append(bytes.substr(clean_from));
}

namespace {

// True when every byte of the 8 at p is ASCII.
bool ascii8(const char* p) {
  std::uint64_t word;
  // Copying avoids an unaligned read; byte order is irrelevant because the mask tests the top bit
  // of every byte.
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ull) == 0;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Skips ASCII eight bytes at a time; a block holding any other byte, or a shorter tail, goes
    // through the single steps below.
    if (i + 8 <= bytes.size() && ascii8(bytes.data() + i)) {
      i += 8;
    } else if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    } else {
      std::size_t bad = 0;
      std::size_t len = valid_sequence(bytes, i, &bad);
      if (len == 0) return false;
      i += len;
    }
  }
  return true;
}

}  // namespace

// The result points into bytes or into storage, so both must outlive it. The bytes must not lie in
// storage, which is cleared before the repair reads them.
std::string_view valid_utf8_view(std::string_view bytes, std::string& storage) {
  if (is_valid_utf8(bytes)) return bytes;
  storage.clear();
  append_valid_utf8(storage, bytes);
  return storage;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  // Only a first estimate: one invalid byte grows into the three of U+FFFD.
  out.reserve(bytes.size());
  append_valid_utf8(out, bytes);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    if (!is_unicode_white_space(decode_utf8(text, begin, &len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte, so that E3 80 80 is decoded as one
    // U+3000; begin bounds the walk.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    if (!is_unicode_white_space(decode_utf8(text, start, &len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < max_chars; ++count) {
    std::size_t len = 0;
    decode_utf8(text, i, &len);
    i += len;
  }
  // A sequence cut off at the end can push i past the size, hence the clamp.
  return text.substr(0, i < text.size() ? i : text.size());
}

}  // namespace norvex
