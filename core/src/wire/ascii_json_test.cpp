#include "wire/ascii_json.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "json/json_value.hpp"

namespace norvex {
namespace {

TEST(JsonInAscii, WritesEveryCharacterBeyondAsciiAsAnEscape) {
  struct Case {
    std::string json, ascii;
  };
  for (const Case& c : {
           Case{R"([{"id":1,"ok":"plain text"}])", R"([{"id":1,"ok":"plain text"}])"},
           Case{R"({"t":"città è"})", R"({"t":"citt\u00e0 \u00e8"})"},
           Case{R"({"t":"a…b—"})", R"({"t":"a\u2026b\u2014"})"},
           Case{R"({"t":"😀!"})", R"({"t":"\ud83d\ude00!"})"},  // beyond U+FFFF: a surrogate pair
           Case{R"({"è":["\"ò\\",2]})", R"({"\u00e8":["\"\u00f2\\",2]})"},  // keys, escapes kept
           Case{"{\"t\":\"a\xff\xc3\"}", R"({"t":"a\ufffd\ufffd"})"},       // invalid UTF-8
       }) {
    std::string ascii = json_in_ascii(c.json);
    EXPECT_EQ(ascii, c.ascii) << c.json;
    // The page reads the same value from either text.
    auto original = parse_json(to_valid_utf8(c.json));
    auto escaped = parse_json(ascii);
    ASSERT_TRUE(original && escaped) << c.json;
    EXPECT_EQ(write_json_compact(*escaped), write_json_compact(*original)) << c.json;
  }
}

}  // namespace
}  // namespace norvex
