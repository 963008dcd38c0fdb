// The twelve built-in AI services: how the page presents each one and how the engine talks to it.
#pragma once

#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace norvex {

struct ProviderInfo {
  std::string_view id;
  std::string_view name;
  std::string_view dialect;           // the name of its wire dialect (engine/dialects)
  std::string_view default_base_url;  // never ends in "/"; empty when the user must supply one
  std::string_view default_model;     // empty when the user must supply one
  std::vector<std::string_view> suggested_models;
  bool needs_key;
  std::string_view key_url;
  std::string_view description;
};

// The rows in their fixed order.
const std::vector<ProviderInfo>& provider_catalog();

// The row whose id equals the argument byte for byte, or nullptr.
const ProviderInfo* find_provider(std::string_view id);

// "Provider sconosciuto: {id}".
std::string unknown_provider_message(std::string_view id);

// The catalog as get_catalog answers it: one object per row, keys in field order.
JsonValue catalog_json();

}  // namespace norvex
