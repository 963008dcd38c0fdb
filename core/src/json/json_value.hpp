// A JSON document as the data files and the command bridge see it: objects keep every member in
// the order written, duplicates included, so record readers can reject a member given twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace norvex {

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonMember = std::pair<std::string, JsonValue>;
using JsonObject = std::vector<JsonMember>;

// Numbers keep the kind they were written in: an unsigned integer (no sign, fraction or exponent,
// fits 64 bits), a negative integer, or anything else as a double.
struct JsonUnsigned {
  std::uint64_t value;
};
struct JsonNegative {
  std::int64_t value;
};
struct JsonFloat {
  double value;
};
// A value already written in compact form, such as a whole history assembled from the bytes of
// its file: the writers put it out as it is, so it is never parsed and encoded again. The parser
// never makes one. Pretty output keeps it compact (still valid JSON, not the pretty layout).
struct JsonCompactText {
  std::string text;
};

class JsonValue {
 public:
  using Storage = std::variant<std::nullptr_t, bool, JsonUnsigned, JsonNegative, JsonFloat,
                               std::string, JsonArray, JsonObject, JsonCompactText>;

  JsonValue() : v_(nullptr) {}
  JsonValue(std::nullptr_t) : v_(nullptr) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(std::uint64_t u) : v_(JsonUnsigned{u}) {}
  JsonValue(JsonUnsigned u) : v_(u) {}
  JsonValue(JsonNegative n) : v_(n) {}
  JsonValue(JsonFloat f) : v_(f) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(JsonArray a) : v_(std::move(a)) {}
  JsonValue(JsonObject o) : v_(std::move(o)) {}
  JsonValue(JsonCompactText t) : v_(std::move(t)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const JsonUnsigned* as_unsigned() const { return std::get_if<JsonUnsigned>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const JsonArray* as_array() const { return std::get_if<JsonArray>(&v_); }
  const JsonObject* as_object() const { return std::get_if<JsonObject>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  JsonArray* as_array() { return std::get_if<JsonArray>(&v_); }
  JsonObject* as_object() { return std::get_if<JsonObject>(&v_); }

  // The first member with this key, or nullptr (also when this is not an object).
  const JsonValue* find(std::string_view key) const;

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

// Parses exactly one JSON document (RFC 8259), surrounded only by blank, tab, CR and LF, with the
// one reader (json_tape.hpp). Rejects invalid UTF-8 anywhere, a byte-order mark, lone surrogates
// and nesting deeper than 512 levels.
std::optional<JsonValue> parse_json(std::string_view text);

// Compact form: no blanks at all. Pretty form: two-blank indentation, ": " between key and value,
// "[]" and "{}" for empty containers, no line break after the document. Both write non-ASCII
// text unchanged and escape only the quotation mark, the backslash and control characters.
std::string write_json_compact(const JsonValue& value);
std::string write_json_pretty(const JsonValue& value);
void append_json_compact(std::string& out, const JsonValue& value);
void append_json_string(std::string& out, std::string_view text);

}  // namespace norvex
