// The dialects the engine speaks, found by the name a catalog row gives.
#pragma once

#include <span>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine/dialects/dialect.hpp"

namespace norvex {

std::span<const Dialect* const> all_dialects();

// The dialect of this name, or nullptr.
const Dialect* find_dialect(std::string_view name);

// The dialect a catalog row names (every row names a listed one).
const Dialect& dialect_of(const ProviderInfo& row);

}  // namespace norvex
