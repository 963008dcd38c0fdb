#include "engine/dialects/dialects.hpp"

#include <cstdlib>

namespace norvex {

// Each defined in its own file of this folder.
const Dialect& openai_chat_dialect();
const Dialect& anthropic_dialect();
const Dialect& gemini_dialect();
const Dialect& azure_dialect();

std::span<const Dialect* const> all_dialects() {
  static const Dialect* const dialects[] = {
      &openai_chat_dialect(),
      &anthropic_dialect(),
      &gemini_dialect(),
      &azure_dialect(),
  };
  return dialects;
}

const Dialect* find_dialect(std::string_view name) {
  for (const Dialect* dialect : all_dialects()) {
    if (dialect->name() == name) return dialect;
  }
  return nullptr;
}

const Dialect& dialect_of(const ProviderInfo& row) {
  const Dialect* dialect = find_dialect(row.dialect);
  if (dialect == nullptr) std::abort();  // a catalog row naming no dialect is a build mistake
  return *dialect;
}

}  // namespace norvex
