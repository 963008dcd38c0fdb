/*
 * Walks a parsed JSON document token by token and returns a pointer into the caller's document,
 * not a copy, so a result is usable only while that document lives unchanged.
 */
#include "engine/json_lookup.hpp"

#include <optional>
#include <string>

namespace norvex {

namespace {

// Eighteen digits at most stay below 10^18, so a 64-bit index cannot overflow. "12" goes 0, 1, 12;
// "0" is accepted, while "01", "-1" and the empty token give nothing.
std::optional<std::size_t> array_index(std::string_view token) {
  if (token.empty() || token.size() > 18) return std::nullopt;
  if (token.size() > 1 && token[0] == '0') return std::nullopt;
  std::size_t index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

}  // namespace

const nlohmann::json* json_find(const nlohmann::json& root,
                                std::initializer_list<std::string_view> tokens) {
  const nlohmann::json* at = &root;
  for (std::string_view token : tokens) {
    if (at->is_object()) {
      auto it = at->find(std::string(token));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      std::optional<std::size_t> index = array_index(token);
      if (!index || *index >= at->size()) return nullptr;
      at = &(*at)[*index];
    } else {
      return nullptr;
    }
  }
  return at;
}

const std::string* json_find_string(const nlohmann::json& root,
                                    std::initializer_list<std::string_view> tokens) {
  const nlohmann::json* found = json_find(root, tokens);
  // The type test comes first because get_ptr gives a null pointer for other types.
  if (found == nullptr || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

}  // namespace norvex
