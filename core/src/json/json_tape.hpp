// The core's one JSON reader. It checks one JSON text against the grammar and records where every
// value lies, without building a tree or decoding strings that nobody asks for; lookups then walk
// that record. The events of a stream (hundreds of thousands a second) are read with it directly,
// so it allocates only when its buffers grow; data files and bridge calls are read with it and
// then turned into a JsonValue (json_value.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// What a reader asks beyond the grammar. The defaults are those of stream events, which are read as
// nlohmann::json reads them: any depth, and only numbers a double can hold.
struct JsonLimits {
  std::size_t max_depth = SIZE_MAX;  // arrays and objects nested in each other
  bool finite_numbers = true;        // false: a number beyond a double's range is accepted too
};

class JsonTape {
 public:
  enum class Type : std::uint8_t { Null, False, True, Number, String, Array, Object };
  using Node = std::uint32_t;
  static constexpr Node kNone = UINT32_MAX;

  // Reads exactly one JSON text (RFC 8259), with blank, tab, CR and LF allowed around tokens.
  // Rejected: invalid UTF-8 inside strings (and any byte of 0x80 or more outside them), control
  // characters inside strings, lone surrogate escapes, texts of 4 GiB or more, and what the
  // limits exclude. False when the text is not JSON. The text must outlive the lookups.
  bool parse(std::string_view text, JsonLimits limits = {});

  // Why the last parse failed, as an Italian phrase with the place where reading stopped
  // ("carattere inatteso alla riga 1, colonna 5"); empty after a success.
  std::string fault() const;

  Node root() const { return 0; }
  Type type(Node node) const { return entries_[node].type; }

  // Resolves JSON pointer tokens: object members by name (of a name given twice, the last),
  // array elements by decimal index. kNone when something on the way is missing.
  Node find(Node from, std::initializer_list<std::string_view> tokens) const;
  Node member(Node object, std::string_view key) const;
  Node element(Node array, std::size_t index) const;

  // Array elements in order: first_element, then next_element until kNone.
  Node first_element(Node array) const;
  Node next_element(Node array, Node element) const;

  // Object members in order: first_member gives the first key, next_member the key after; the
  // value of a key is the node after it.
  Node first_member(Node object) const;
  Node next_member(Node object, Node key) const;

  // The text of a number as written, and its value as the nearest double (infinite beyond the
  // range), whatever the process's locale.
  std::string_view number_text(Node node) const;
  double number_value(Node node) const;

  // The decoded string value appended to out, or returned (node must be a string).
  void append_string(Node node, std::string& out) const;
  std::string string_value(Node node) const;
  // True when node is a string equal to text.
  bool string_equals(Node node, std::string_view text) const;
  bool is_true(Node node) const { return node != kNone && type(node) == Type::True; }
  bool is_string(Node node) const { return node != kNone && type(node) == Type::String; }

 private:
  struct Entry {
    std::uint32_t begin;  // strings: first byte after the quote
    std::uint32_t end;    // strings: the closing quote
    std::uint32_t skip;   // index of the first entry after this value (and its contents)
    Type type;
    bool escaped;  // strings: contains a backslash
  };

  enum class Fault : std::uint8_t {
    None,
    TooLarge,
    EndsEarly,
    Unexpected,
    TooDeep,
    NumberOutOfRange
  };

  bool read(std::size_t& p);
  bool value(std::size_t& p);
  bool key(std::size_t& p);
  bool string(std::size_t& p);
  bool number(std::size_t& p);
  bool literal(std::size_t& p, std::string_view word, Type type);
  void skip_blanks(std::size_t& p) const;
  Node push(Type type, std::size_t begin, std::size_t end, bool escaped = false);

  std::string_view text_;
  std::vector<Entry> entries_;
  std::vector<Node> open_;  // containers not yet closed
  JsonLimits limits_;
  Fault fault_ = Fault::None;
  std::size_t fault_at_ = 0;
  mutable std::string scratch_;
};

}  // namespace norvex
