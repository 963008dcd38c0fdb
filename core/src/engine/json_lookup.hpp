// JSON pointer lookups that find nothing instead of throwing: a missing member, an index out of
// range or a value of the wrong type on the way all give nullptr.
#pragma once

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvex {

// Resolves the reference tokens in order: object members by name, array elements by decimal
// index (no sign, no leading zero).
const nlohmann::json* json_find(const nlohmann::json& root,
                                std::initializer_list<std::string_view> tokens);

// The string at the pointer, or nullptr when there is none or it is not a string.
const std::string* json_find_string(const nlohmann::json& root,
                                    std::initializer_list<std::string_view> tokens);

}  // namespace norvex
