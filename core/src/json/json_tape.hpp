// A fast, strict reader for the small JSON objects of an event stream. It checks one JSON text
// against the grammar and records where every value lies, without building a tree or decoding
// strings that nobody asks for; lookups then walk that record. Hundreds of thousands of events a
// second pass through it, so it allocates only when its buffers grow.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

class JsonTape {
 public:
  enum class Type : std::uint8_t { Null, False, True, Number, String, Array, Object };
  using Node = std::uint32_t;
  static constexpr Node kNone = UINT32_MAX;

  // Reads exactly one JSON text (RFC 8259), with blank, tab, CR and LF allowed around tokens.
  // The text must be valid UTF-8. Rejected: control characters inside strings, lone surrogate
  // escapes, numbers too large for a double. False when the text is not JSON. The text must
  // outlive the lookups.
  bool parse(std::string_view text);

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

  // The text of a number as written.
  std::string_view number_text(Node node) const;

  // The decoded string value appended to out (node must be a string).
  void append_string(Node node, std::string& out) const;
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
  mutable std::string scratch_;
};

}  // namespace norvex
