#include "json/json_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "json/json_text.hpp"
#include "os/memory.hpp"

namespace norvex {

const JsonValue* JsonValue::find(std::string_view key) const {
  const JsonObject* object = as_object();
  if (object == nullptr) return nullptr;
  for (const auto& [name, value] : *object) {
    if (name == key) return &value;
  }
  return nullptr;
}

namespace {

// Byte classes for the string loops, which run over every byte of a document.
struct ByteTable {
  bool is[256] = {};
};

// A byte of a JSON string copied unchanged by the reader: printable ASCII other than the
// quotation mark and the backslash (non-ASCII bytes are checked as UTF-8 separately).
constexpr ByteTable kPlainAsciiTable = [] {
  ByteTable t;
  for (int c = 0x20; c < 0x80; ++c) t.is[c] = c != '"' && c != '\\';
  return t;
}();
constexpr const bool* kPlainAsciiInString = kPlainAsciiTable.is;

// A byte the writer puts out unchanged: anything but control characters, the quotation mark and
// the backslash.
constexpr ByteTable kWrittenAsIsTable = [] {
  ByteTable t;
  for (int c = 0x20; c < 0x100; ++c) t.is[c] = c != '"' && c != '\\';
  return t;
}();
constexpr const bool* kWrittenAsIs = kWrittenAsIsTable.is;

constexpr int kMaxDepth = 512;

class Parser {
 public:
  explicit Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<JsonValue> document() {
    skip_ws();
    JsonValue value;
    if (!parse_value(value, 0)) return std::nullopt;
    skip_ws();
    if (p_ != end_) return std::nullopt;
    return value;
  }

 private:
  const char* p_;
  const char* end_;

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size()) return false;
    if (std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  bool parse_value(JsonValue& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return parse_object(out, depth + 1);
      case '[':
        return parse_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = JsonValue(std::move(s));
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        out = JsonValue(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = JsonValue(false);
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = JsonValue(nullptr);
        return true;
      default:
        return parse_number(out);
    }
  }

  bool parse_object(JsonValue& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // '{'
    JsonObject members;
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = JsonValue(std::move(members));
      return true;
    }
    while (true) {
      skip_ws();
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_ws();
      members.emplace_back(std::move(key), JsonValue());
      if (!parse_value(members.back().second, depth)) return false;
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        out = JsonValue(std::move(members));
        return true;
      }
      return false;
    }
  }

  bool parse_array(JsonValue& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // '['
    JsonArray items;
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = JsonValue(std::move(items));
      return true;
    }
    while (true) {
      skip_ws();
      items.emplace_back();
      if (!parse_value(items.back(), depth)) return false;
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        out = JsonValue(std::move(items));
        return true;
      }
      return false;
    }
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool parse_number(JsonValue& out) {
    const char* start = p_;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    const char* int_end = p_;
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (integral && !negative) {
      std::uint64_t u = 0;
      auto [ptr, ec] = std::from_chars(start, int_end, u);
      if (ec == std::errc() && ptr == int_end) {
        out = JsonValue(JsonUnsigned{u});
        return true;
      }
    } else if (integral) {
      std::int64_t i = 0;
      auto [ptr, ec] = std::from_chars(start, int_end, i);
      if (ec == std::errc() && ptr == int_end) {
        out = JsonValue(JsonNegative{i});
        return true;
      }
    }
    // A fraction, an exponent or an integer beyond 64 bits.
    std::string copy(start, p_);
    out = JsonValue(JsonFloat{std::strtod(copy.c_str(), nullptr)});
    return true;
  }

  bool read_hex4(unsigned& out) {
    long v = hex4(std::string_view(p_, std::size_t(end_ - p_)), 0);
    if (v < 0) return false;
    out = static_cast<unsigned>(v);
    p_ += 4;
    return true;
  }

  // Length of the valid UTF-8 sequence starting at p (a byte >= 0x80), or 0 when invalid.
  size_t utf8_sequence(const unsigned char* p) const {
    const auto* end = reinterpret_cast<const unsigned char*>(end_);
    unsigned char c = p[0];
    auto cont = [&](size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
      if (c == 0xED && p[1] > 0x9F) return 0;  // surrogates
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      if (c == 0xF0 && p[1] < 0x90) return 0;
      if (c == 0xF4 && p[1] > 0x8F) return 0;
      return 4;
    }
    return 0;
  }

  bool parse_string(std::string& out) {
    ++p_;  // opening quote
    // Escapes never make the text longer, so the bytes up to the next quotation mark are room
    // enough unless an escaped quotation mark comes first; one allocation for most strings.
    if (const void* quote = std::memchr(p_, '"', static_cast<size_t>(end_ - p_))) {
      out.reserve(out.size() + static_cast<size_t>(static_cast<const char*>(quote) - p_));
    }
    while (true) {
      // Copy the longest run of text without escapes in one go: printable ASCII and valid UTF-8
      // sequences (accented letters are common in the stored texts).
      const char* run = p_;
      while (p_ < end_) {
        auto b = static_cast<unsigned char>(*p_);
        if (kPlainAsciiInString[b]) {
          ++p_;
        } else if (size_t n =
                       b >= 0x80 ? utf8_sequence(reinterpret_cast<const unsigned char*>(p_)) : 0) {
          p_ += n;
        } else {
          break;
        }
      }
      out.append(run, static_cast<size_t>(p_ - run));
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20 || c >= 0x80) return false;  // a control character or invalid UTF-8
      // Backslash escape.
      ++p_;
      if (p_ == end_) return false;
      char e = *p_++;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }
};

class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void value(const JsonValue& v, int depth) {
    std::visit([&](const auto& x) { write(x, depth); }, v.storage());
  }

 private:
  std::string& out_;
  bool pretty_;

  void newline(int depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  void write(std::nullptr_t, int) { out_ += "null"; }
  void write(bool b, int) { out_ += b ? "true" : "false"; }
  void write(JsonUnsigned u, int) {
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, u.value);
    out_.append(buf, ptr);
  }
  void write(JsonNegative n, int) {
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, n.value);
    out_.append(buf, ptr);
  }
  void write(JsonFloat f, int) {
    if (!std::isfinite(f.value)) {
      out_ += "null";
      return;
    }
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, f.value);
    std::string_view text(buf, static_cast<size_t>(ptr - buf));
    out_ += text;
    // Keep it a non-integer number when read back.
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  }
  void write(const std::string& s, int) { append_json_string(out_, s); }
  void write(const JsonCompactText& t, int) { out_ += t.text; }
  void write(const JsonArray& a, int depth) {
    if (a.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (size_t i = 0; i < a.size(); ++i) {
      if (i) out_ += ',';
      newline(depth + 1);
      value(a[i], depth + 1);
    }
    newline(depth);
    out_ += ']';
  }
  void write(const JsonObject& o, int depth) {
    if (o.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    for (size_t i = 0; i < o.size(); ++i) {
      if (i) out_ += ',';
      newline(depth + 1);
      append_json_string(out_, o[i].first);
      out_ += pretty_ ? ": " : ":";
      value(o[i].second, depth + 1);
    }
    newline(depth);
    out_ += '}';
  }
};

// Roughly the bytes a document takes, so the output is allocated once.
size_t size_estimate(const JsonValue& value, int depth) {
  return std::visit(
      [depth](const auto& x) -> size_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return x.size() + x.size() / 16 + 2;
        } else if constexpr (std::is_same_v<T, JsonCompactText>) {
          return x.text.size();
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          size_t n = 2;
          for (const JsonValue& item : x) n += size_estimate(item, depth + 1) + 2 * depth + 4;
          return n;
        } else if constexpr (std::is_same_v<T, JsonObject>) {
          size_t n = 2;
          for (const auto& [key, item] : x) {
            n += key.size() + size_estimate(item, depth + 1) + 2 * depth + 8;
          }
          return n;
        } else {
          return 24;
        }
      },
      value.storage());
}

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text) {
  return Parser(text).document();
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && kWrittenAsIs[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  }
  out += '"';
}

void append_json_compact(std::string& out, const JsonValue& value) {
  // One allocation for a large value (a whole history) instead of a chain of doublings, each
  // copying what was written so far; growth stays geometric for many small appends. The slack
  // holds what a message closes with, which would otherwise copy a value of exact size again.
  reserve_large(out, out.size() + size_estimate(value, 0) + 16);
  Writer(out, false).value(value, 0);
}

std::string write_json_compact(const JsonValue& value) {
  std::string out;
  append_json_compact(out, value);
  return out;
}

std::string write_json_pretty(const JsonValue& value) {
  std::string out;
  reserve_large(out, size_estimate(value, 0));
  Writer(out, true).value(value, 0);
  return out;
}

}  // namespace norvex
