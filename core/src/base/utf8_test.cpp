// Network bytes made valid UTF-8, and user values trimmed of Unicode white space.
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Text, EachInvalidSequenceBecomesOneReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x99\x82", "\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x99\x82"},
      {"a\x80"
       "b",
       "a" + std::string(R) + "b"},                                        // lone continuation byte
      {"\xC3", std::string(R)},                                            // cut at the end
      {"\xE2\x82(", std::string(R) + "("},                                 // truncated 3-byte
      {"\xF0\x9F\x99", std::string(R)},                                    // truncated 4-byte
      {"\xC0\xAF", std::string(R) + std::string(R)},                       // overlong form
      {"\xE0\x80\xAF", std::string(R) + std::string(R) + std::string(R)},  // overlong 3-byte
      {"\xED\xA0\x80", std::string(R) + std::string(R) + std::string(R)},  // surrogate
      {"\xF4\x90\x80\x80", std::string(R) + R.data() + R.data() + R.data()},  // beyond U+10FFFF
      {"\xFF\xFE", std::string(R) + std::string(R)},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(to_valid_utf8(bytes), expected) << bytes;
  }
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n a b \n"), "a b");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85"), "x");  // NBSP, U+3000
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not one
  EXPECT_EQ(trim_white_space(" \xE2\x80\x83 "), "");              // em space
  EXPECT_EQ(trim_white_space("\xC3\xA8"), "\xC3\xA8");
}

TEST(Utf8Text, CountsCharactersNotBytes) {
  EXPECT_EQ(first_chars("\xC3\xA8\xC3\xA8\xC3\xA8", 2), "\xC3\xA8\xC3\xA8");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(first_chars("\xF0\x9F\x99\x82x", 1), "\xF0\x9F\x99\x82");
}

}  // namespace
}  // namespace norvex
