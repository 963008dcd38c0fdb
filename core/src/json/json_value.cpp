#include "json/json_value.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "json/json_tape.hpp"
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

// Byte classes for the writer's string loop, which runs over every byte of a document.
struct ByteTable {
  bool is[256] = {};
};

// A byte the writer puts out unchanged: anything but control characters, the quotation mark and
// the backslash.
constexpr ByteTable kWrittenAsIsTable = [] {
  ByteTable t;
  for (int c = 0x20; c < 0x100; ++c) t.is[c] = c != '"' && c != '\\';
  return t;
}();
constexpr const bool* kWrittenAsIs = kWrittenAsIsTable.is;

// Data files and bridge calls: nesting as deep as the value tree may recurse, and a number beyond
// a double's range read as an infinite JsonFloat (the records never take one).
constexpr JsonLimits kDocumentLimits{.max_depth = 512, .finite_numbers = false};

JsonValue number_of(const JsonTape& tape, JsonTape::Node node) {
  std::string_view text = tape.number_text(node);
  const bool integral = text.find_first_of(".eE") == std::string_view::npos;
  const char* end = text.data() + text.size();
  if (integral && text[0] != '-') {
    std::uint64_t u = 0;
    auto [ptr, ec] = std::from_chars(text.data(), end, u);
    if (ec == std::errc() && ptr == end) return JsonUnsigned{u};
  } else if (integral) {
    std::int64_t i = 0;
    auto [ptr, ec] = std::from_chars(text.data(), end, i);
    if (ec == std::errc() && ptr == end) return JsonNegative{i};
  }
  // A fraction, an exponent or an integer beyond 64 bits.
  return JsonFloat{tape.number_value(node)};
}

// The depth is bounded by kDocumentLimits, so the recursion is too.
JsonValue value_of(const JsonTape& tape, JsonTape::Node node) {
  using Type = JsonTape::Type;
  switch (tape.type(node)) {
    case Type::Null:
      return nullptr;
    case Type::False:
      return false;
    case Type::True:
      return true;
    case Type::Number:
      return number_of(tape, node);
    case Type::String:
      return tape.string_value(node);
    case Type::Array: {
      JsonArray items;
      for (auto e = tape.first_element(node); e != JsonTape::kNone;
           e = tape.next_element(node, e)) {
        items.push_back(value_of(tape, e));
      }
      return items;
    }
    case Type::Object: {
      JsonObject members;
      for (auto k = tape.first_member(node); k != JsonTape::kNone; k = tape.next_member(node, k)) {
        members.emplace_back(tape.string_value(k), value_of(tape, k + 1));
      }
      return members;
    }
  }
  return nullptr;
}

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
  JsonTape tape;
  if (!tape.parse(text, kDocumentLimits)) return std::nullopt;
  return value_of(tape, tape.root());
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
