// For tests and fuzzing: a JsonTape turned into the tree nlohmann::json builds from the same text
// (a member given twice keeps its last value), so the two readers can be compared.
#pragma once

#include <nlohmann/json.hpp>

#include "json/json_tape.hpp"

namespace norvex::testing {

inline nlohmann::json tape_to_json(const JsonTape& tape, JsonTape::Node node) {
  using Type = JsonTape::Type;
  switch (tape.type(node)) {
    case Type::Null:
      return nullptr;
    case Type::False:
      return false;
    case Type::True:
      return true;
    case Type::Number:
      return nlohmann::json::parse(tape.number_text(node));
    case Type::String: {
      std::string s;
      tape.append_string(node, s);
      return s;
    }
    case Type::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (auto e = tape.first_element(node); e != JsonTape::kNone;
           e = tape.next_element(node, e)) {
        out.push_back(tape_to_json(tape, e));
      }
      return out;
    }
    case Type::Object: {
      nlohmann::json out = nlohmann::json::object();
      for (auto k = tape.first_member(node); k != JsonTape::kNone; k = tape.next_member(node, k)) {
        std::string key;
        tape.append_string(k, key);
        out[key] = tape_to_json(tape, k + 1);
      }
      return out;
    }
  }
  return nullptr;
}

}  // namespace norvex::testing
