// Line ends of exported text.
#include "store/text_export.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(TextExport, OnlyCarriageReturnLineFeedPairsBecomeLineFeeds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb", "a\rb"},        // a lone carriage return stays
      {"a\r\r\nb", "a\r\nb"},  // only the pair next to the line feed goes
      {"a\n\rb", "a\n\rb"},    // the other order is not a pair
      {"\r\n\r\n", "\n\n"},
      {"trailing\r", "trailing\r"},
      {"città\r\n", "città\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_line_ends(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace norvex
