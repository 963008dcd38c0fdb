/*
 * Checks a JSON text in one pass and records it as a flat array of entries in document order, then
 * answers lookups from that array. parse drives read, which keeps open containers on its own stack
 * instead of recursing; key, value, string, number and literal advance the shared position p and
 * push entries. A container's skip is settled when it closes, and lookups use it to jump over
 * whole values. Entries hold offsets into the caller's text, so strings are decoded only when
 * asked for. Lookups need a successful parse first.
 */
#include "json/json_tape.hpp"

#include <locale.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "base/utf8.hpp"

namespace norvex {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hex digits at text[p], or -1 when there are fewer or one is not hex.
long hex4(std::string_view text, std::size_t p) {
  // The first test keeps the subtraction from wrapping when p lies past the end.
  if (p > text.size() || text.size() - p < 4) return -1;
  long v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int h = hex_value(text[p + i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// "\uXXXX" at text[p] (p on the backslash), or -1.
long unicode_escape(std::string_view text, std::size_t p) {
  if (p + 1 >= text.size() || text[p] != '\\' || text[p + 1] != 'u') return -1;
  return hex4(text, p + 2);
}

// The number as the nearest double, whatever the process's locale.
double number_as_double(std::string_view digits, std::string& scratch) {
  // Created on first use and kept for the life of the process, so a locale with a decimal comma
  // cannot change how a number is read.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // strtod_l needs a terminating NUL, which a view into the text does not have.
  scratch.assign(digits);
  return strtod_l(scratch.c_str(), nullptr, c_locale);
}

std::size_t array_index(std::string_view token, bool* ok) {
  *ok = false;
  // Eighteen digits stay below 10^18, so the index cannot overflow 64 bits. "0" passes, while "01"
  // and an empty token do not.
  if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0')) return 0;
  std::size_t index = 0;
  for (char c : token) {
    if (!is_digit(c)) return 0;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  *ok = true;
  return index;
}

}  // namespace

// The initial skip, node + 1, is final for scalars and keys; read replaces it for a container once
// its contents are known.
JsonTape::Node JsonTape::push(Type type, std::size_t begin, std::size_t end, bool escaped) {
  Node node = static_cast<Node>(entries_.size());
  entries_.push_back(Entry{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end),
                           node + 1, type, escaped});
  return node;
}

void JsonTape::skip_blanks(std::size_t& p) const {
  while (p < text_.size()) {
    char c = text_[p];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++p;
  }
}

bool JsonTape::parse(std::string_view text, JsonLimits limits) {
  text_ = text;
  limits_ = limits;
  entries_.clear();
  open_.clear();
  fault_ = Fault::None;
  std::size_t p = 0;
  // Offsets and node numbers are 32-bit. An entry takes at least one byte of text, so this bound
  // also keeps node numbers below kNone.
  if (text.size() >= UINT32_MAX) {
    fault_ = Fault::TooLarge;
  } else if (!read(p) && fault_ == Fault::None) {
    // A failure without a specific fault is sorted by where p stopped: nothing but blanks left
    // means the text ended early, anything else is an unexpected character.
    skip_blanks(p);
    fault_ = p >= text_.size() ? Fault::EndsEarly : Fault::Unexpected;
  }
  fault_at_ = p;
  return fault_ == Fault::None;
}

// The outer loop reads the start of a value, the inner loop what may follow one. Nesting lives in
// open_, so deep input uses heap rather than call stack.
bool JsonTape::read(std::size_t& p) {
  skip_blanks(p);
  for (;;) {
    // A value must begin at p.
    if (p >= text_.size()) return false;
    const char c = text_[p];
    if (c == '{' || c == '[') {
      // With max_depth 2, "[[[" fails at the third bracket, when two containers are already open,
      // and p still points at that bracket.
      if (open_.size() >= limits_.max_depth) {
        fault_ = Fault::TooDeep;
        return false;
      }
      // The stack holds node numbers rather than pointers, because push may reallocate entries_.
      open_.push_back(push(c == '{' ? Type::Object : Type::Array, p, p));
      ++p;
      skip_blanks(p);
      // An empty container falls through to the inner loop, which closes it. Otherwise an object
      // needs its first key before the next value, and an array goes straight on.
      if (p >= text_.size() || text_[p] != (c == '{' ? '}' : ']')) {
        if (c == '{' && !key(p)) return false;
        continue;
      }
    } else if (!value(p)) {
      return false;
    }
    // After a value, or before the closer of an empty container: close what ends here and find
    // where the next value begins.
    for (;;) {
      skip_blanks(p);
      // The root value is complete, so only the end of the text may follow: "[1] [2]" stops here.
      if (open_.empty()) return p == text_.size();
      if (p >= text_.size()) return false;
      const Node top = open_.back();
      const bool object = entries_[top].type == Type::Object;
      if (text_[p] == ',') {
        ++p;
        skip_blanks(p);
        if (object && !key(p)) return false;
        // Back to the outer loop, which demands a value; that is why "[1,]" is rejected.
        break;
      }
      if (text_[p] != (object ? '}' : ']')) return false;
      entries_[top].end = static_cast<std::uint32_t>(p);
      // In {"a":[1,2],"b":3} the entries are 0 object, 1 key a, 2 array, 3 and 4 its numbers, 5
      // key b, 6 its number. The array closes with skip 5, the object with 7.
      entries_[top].skip = static_cast<std::uint32_t>(entries_.size());
      open_.pop_back();
      ++p;
    }
  }
}

bool JsonTape::key(std::size_t& p) {
  if (p >= text_.size() || text_[p] != '"' || !string(p)) return false;
  skip_blanks(p);
  if (p >= text_.size() || text_[p] != ':') return false;
  ++p;
  skip_blanks(p);
  return true;
}

bool JsonTape::value(std::size_t& p) {
  switch (text_[p]) {
    case '"':
      return string(p);
    case 't':
      return literal(p, "true", Type::True);
    case 'f':
      return literal(p, "false", Type::False);
    case 'n':
      return literal(p, "null", Type::Null);
    // Any other character goes to number, which fails unless it finds a digit or a minus followed
    // by one.
    default:
      return number(p);
  }
}

bool JsonTape::literal(std::size_t& p, std::string_view word, Type type) {
  // substr is cut at the end of the text, so "tru" merely compares unequal. "falsey" passes here
  // and fails in read, on the y.
  if (text_.substr(p, word.size()) != word) return false;
  push(type, p, p + word.size());
  p += word.size();
  return true;
}

namespace {

// Skips the bytes at p that need no attention inside a string: printable ASCII other than the
// quote and the backslash, eight at a time where it can. Stops at the first other byte.
std::size_t plain_string_bytes(std::string_view text, std::size_t p) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  while (p + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + p, 8);
    std::uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
    // Each term flags a byte's high bit for one kind of byte; a borrow may flag a byte above a
    // flagged one too, never one below, so the lowest flag is exact.
    std::uint64_t special = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                            ((w - kOnes * 0x20) & ~w) | w;
    special &= kHigh;
    // A flag is the top bit of its byte: a quote in the third byte sets bit 23, and 23 / 8 gives
    // offset 2.
    if (special != 0) return p + static_cast<std::size_t>(std::countr_zero(special) / 8);
    p += 8;
  }
  while (p < text.size()) {
    const auto b = static_cast<unsigned char>(text[p]);
    if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
    ++p;
  }
  return p;
}

}  // namespace

bool JsonTape::string(std::size_t& p) {
  const std::size_t begin = ++p;
  bool escaped = false;
  for (;;) {
    p = plain_string_bytes(text_, p);
    if (p >= text_.size()) return false;
    const auto b = static_cast<unsigned char>(text_[p]);
    if (b == '"') break;
    if (b < 0x20) return false;
    if (b >= 0x80) {
      const std::size_t n = utf8_sequence_length(text_, p);
      if (n == 0) return false;
      p += n;
      continue;
    }
    // Only a backslash gets this far. From here the entry counts as escaped, which makes later
    // lookups decode it.
    escaped = true;
    if (p + 1 >= text_.size()) return false;
    const char e = text_[p + 1];
    if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
        e == 't') {
      p += 2;
      continue;
    }
    const long unit = unicode_escape(text_, p);
    // A low surrogate may only come second, right after a high one; alone it has no code point.
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    p += 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = unicode_escape(text_, p);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      p += 6;
    }
  }
  // p is on the closing quote, so the entry covers just the raw contents.
  push(Type::String, begin, p, escaped);
  ++p;
  return true;
}

bool JsonTape::number(std::size_t& p) {
  const std::size_t begin = p;
  if (text_[p] == '-') ++p;
  const std::size_t int_begin = p;
  // A leading zero stands alone: in "[01]" the number ends after 0 and read then rejects the 1.
  if (p < text_.size() && text_[p] == '0') {
    ++p;
  } else if (p < text_.size() && text_[p] >= '1' && text_[p] <= '9') {
    while (p < text_.size() && is_digit(text_[p])) ++p;
  } else {
    return false;
  }
  const std::size_t int_digits = p - int_begin;
  if (p < text_.size() && text_[p] == '.') {
    ++p;
    if (p >= text_.size() || !is_digit(text_[p])) return false;
    while (p < text_.size() && is_digit(text_[p])) ++p;
  }
  bool exponent = false;
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    exponent = true;
    ++p;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    if (p >= text_.size() || !is_digit(text_[p])) return false;
    while (p < text_.size() && is_digit(text_[p])) ++p;
  }
  // Without an exponent, fewer than 309 digits before the point always fit a double.
  if (limits_.finite_numbers && (exponent || int_digits >= 309) &&
      !std::isfinite(number_as_double(text_.substr(begin, p - begin), scratch_))) {
    fault_ = Fault::NumberOutOfRange;
    // Moves back to the number's first character, so fault() reports where it begins.
    p = begin;
    return false;
  }
  push(Type::Number, begin, p);
  return true;
}

JsonTape::Node JsonTape::member(Node object, std::string_view key) const {
  if (object == kNone || entries_[object].type != Type::Object) return kNone;
  Node found = kNone;
  // k steps from key to key: k + 1 is the value, and its skip jumps over everything inside it. The
  // walk does not stop at a match, because the last of several equal names wins.
  for (Node k = object + 1; k < entries_[object].skip; k = entries_[k + 1].skip) {
    if (string_equals(k, key)) found = k + 1;
  }
  return found;
}

JsonTape::Node JsonTape::first_element(Node array) const {
  if (array == kNone || entries_[array].type != Type::Array) return kNone;
  return array + 1 < entries_[array].skip ? array + 1 : kNone;
}

JsonTape::Node JsonTape::next_element(Node array, Node element) const {
  Node next = entries_[element].skip;
  return next < entries_[array].skip ? next : kNone;
}

JsonTape::Node JsonTape::first_member(Node object) const {
  if (object == kNone || entries_[object].type != Type::Object) return kNone;
  return object + 1 < entries_[object].skip ? object + 1 : kNone;
}

JsonTape::Node JsonTape::next_member(Node object, Node key) const {
  Node next = entries_[key + 1].skip;
  return next < entries_[object].skip ? next : kNone;
}

std::string_view JsonTape::number_text(Node node) const {
  const Entry& e = entries_[node];
  return text_.substr(e.begin, e.end - e.begin);
}

std::string JsonTape::fault() const {
  if (fault_ == Fault::None) return std::string();
  if (fault_ == Fault::TooLarge) return "testo troppo grande";
  std::size_t begin = 0;
  while (begin < text_.size() && (text_[begin] == ' ' || text_[begin] == '\t' ||
                                  text_[begin] == '\n' || text_[begin] == '\r')) {
    ++begin;
  }
  if (begin == text_.size()) return "il testo è vuoto";
  if (fault_ == Fault::EndsEarly) return "il testo finisce prima della fine del documento";
  // The place as a reader counts it: lines from 1, characters (not bytes) from 1 in the line.
  std::size_t line = 1, column = 1;
  // Continuation bytes (10xxxxxx) do not advance the column, so "è", two bytes long, counts as one
  // character.
  for (std::size_t i = 0; i < fault_at_ && i < text_.size(); ++i) {
    const auto b = static_cast<unsigned char>(text_[i]);
    if (b == '\n') {
      ++line;
      column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++column;
    }
  }
  std::string place = " alla riga " + std::to_string(line) + ", colonna " + std::to_string(column);
  if (fault_ == Fault::TooDeep) {
    return "più di " + std::to_string(limits_.max_depth) + " livelli annidati" + place;
  }
  if (fault_ == Fault::NumberOutOfRange) return "numero fuori dall'intervallo" + place;
  return "carattere inatteso" + place;
}

double JsonTape::number_value(Node node) const {
  return number_as_double(number_text(node), scratch_);
}

// Walks from the first element each time; to visit a whole array, next_element avoids the
// quadratic cost.
JsonTape::Node JsonTape::element(Node array, std::size_t index) const {
  Node e = first_element(array);
  for (std::size_t i = 0; e != kNone && i < index; ++i) e = next_element(array, e);
  return e;
}

JsonTape::Node JsonTape::find(Node from, std::initializer_list<std::string_view> tokens) const {
  Node at = from;
  for (std::string_view token : tokens) {
    if (at == kNone) return kNone;
    // The container decides how a token is read: "0" is a name in an object and an index in an
    // array.
    if (entries_[at].type == Type::Object) {
      at = member(at, token);
    } else if (entries_[at].type == Type::Array) {
      bool ok = false;
      std::size_t index = array_index(token, &ok);
      at = ok ? element(at, index) : kNone;
    } else {
      return kNone;
    }
  }
  return at;
}

void JsonTape::append_string(Node node, std::string& out) const {
  const Entry& e = entries_[node];
  std::string_view raw = text_.substr(e.begin, e.end - e.begin);
  if (!e.escaped) {
    out.append(raw);
    return;
  }
  for (std::size_t p = 0; p < raw.size();) {
    if (raw[p] != '\\') {
      std::size_t stop = raw.find('\\', p);
      if (stop == std::string_view::npos) stop = raw.size();
      out.append(raw.substr(p, stop - p));
      p = stop;
      continue;
    }
    // string() has already checked each escape, so the bytes read after a backslash are there and
    // valid.
    const char c = raw[p + 1];
    if (c != 'u') {
      out += c == 'b'   ? '\b'
             : c == 'f' ? '\f'
             : c == 'n' ? '\n'
             : c == 'r' ? '\r'
             : c == 't' ? '\t'
                        : c;
      p += 2;
      continue;
    }
    char32_t unit = static_cast<char32_t>(hex4(raw, p + 2));
    p += 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low = static_cast<char32_t>(hex4(raw, p + 2));
      p += 6;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
  }
}

std::string JsonTape::string_value(Node node) const {
  std::string out;
  const Entry& e = entries_[node];
  out.reserve(e.end - e.begin);  // escapes never make the text longer
  append_string(node, out);
  return out;
}

bool JsonTape::string_equals(Node node, std::string_view text) const {
  if (node == kNone || entries_[node].type != Type::String) return false;
  const Entry& e = entries_[node];
  if (!e.escaped) return text_.substr(e.begin, e.end - e.begin) == text;
  // Decodes into the buffer that number_value also uses. These const lookups write to it, so one
  // tape must not be shared between threads without a lock.
  scratch_.clear();
  append_string(node, scratch_);
  return scratch_ == text;
}

}  // namespace norvex
