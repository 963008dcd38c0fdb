#include "wire/ascii_json.hpp"

#include <algorithm>
#include <string_view>

#include "base/utf8.hpp"

namespace norvex {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

void append_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\',
                         'u',
                         kHex[(unit >> 12) & 0xF],
                         kHex[(unit >> 8) & 0xF],
                         kHex[(unit >> 4) & 0xF],
                         kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

// Appends text with its characters beyond ASCII escaped; false, with out incomplete, at the
// first invalid UTF-8 sequence. Validating as it goes spares a pass over valid text.
bool append_escaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII are copied whole.
    std::size_t run = i;
    while (run < text.size() && (text[run] & 0x80) == 0) ++run;
    out.append(text, i, run - i);
    if (run == text.size()) break;
    if (utf8_sequence_length(text, run) == 0) return false;
    std::size_t length = 0;
    char32_t c = decode_utf8(text, run, &length);
    i = run + length;
    if (c < 0x10000) {
      append_escape(out, unsigned(c));
    } else {
      c -= 0x10000;
      append_escape(out, 0xD800 + unsigned(c >> 10));
      append_escape(out, 0xDC00 + unsigned(c & 0x3FF));
    }
  }
  return true;
}

}  // namespace

std::string json_in_ascii(std::string json) {
  if (is_ascii(json)) return json;
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  if (!append_escaped(out, json)) {
    // Rare: the writers pass on valid text only. Mended the core's one way, then escaped.
    out.clear();
    append_escaped(out, to_valid_utf8(json));
  }
  return out;
}

}  // namespace norvex
