#include "engine/dialects/dialects.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace norvex {
namespace {

// A row naming a dialect that is not listed would stop the program at its first request.
TEST(Dialects, EveryCatalogRowNamesAListedDialectAndNamesAreUnique) {
  for (const ProviderInfo& row : provider_catalog()) {
    const Dialect* dialect = find_dialect(row.dialect);
    ASSERT_NE(dialect, nullptr) << row.id << " names " << row.dialect;
    EXPECT_EQ(&dialect_of(row), dialect);
  }
  std::set<std::string_view> names;
  for (const Dialect* dialect : all_dialects()) {
    EXPECT_TRUE(names.insert(dialect->name()).second) << dialect->name();
  }
  EXPECT_EQ(find_dialect("ollama"), nullptr);
}

}  // namespace
}  // namespace norvex
