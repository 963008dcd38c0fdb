/*
 * These tests pin down the JSON reader and writers through text going in and text or values coming
 * out. They cover which documents parse, how number kinds and repeated members survive parsing,
 * and the exact bytes of both output forms. Parsed results go through the writers in the number
 * and round-trip tests, so a change on either side can fail them.
 */
#include "json/json_value.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

TEST(JsonParse, AcceptsAndRejects) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The deep cases are balanced, so depth alone decides them. An object counts as a level like an
  // array: one object around 511 arrays makes 512 and passes, around 512 arrays makes 513 and
  // fails.
  const Case cases[] = {
      {R"({"a": [1, true, null, "x"]})", true},
      {" \t\r\n[]\n ", true},
      {"", false},
      {"   ", false},
      {"[] x", false},
      {"[],", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"1e", false},
      {"\"\\x\"", false},
      {"\"a\tb\"", false},          // raw control character in a string
      {"\"\\ud800\"", false},       // lone high surrogate
      {"\"\\udc00\"", false},       // lone low surrogate
      {"\"\xC3\x28\"", false},      // invalid UTF-8
      {"\"\xE0\x80\xAF\"", false},  // overlong
      {"\"\xED\xA0\x80\"", false},  // encoded surrogate
      {"\"\xF0\x9F\x98\x80\"", true},
      {"\"\\ud83d\\ude00\"", true},
      {"nul", false},
      {"[" + std::string(600, '[') + std::string(601, ']'), false},  // too deep
      {std::string(100, '[') + std::string(100, ']'), true},
      {std::string(512, '[') + std::string(512, ']'), true},
      {"{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}", true},
      {std::string(513, '[') + std::string(513, ']'), false},
      {"{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}", false},
      {"[\"\x80\"]", false},
      {"[1]\xC3\xA8", false},
      {"\xEF\xBB\xBF[]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json(c.text).has_value(), c.valid) << c.text;
  }
}

// Kind depends on spelling as well as value: 120.0 and 1e2 are whole numbers yet not unsigned. In
// the array below, -0 comes back as 0, and -9223372036854775809, one below the signed 64-bit
// range, becomes a double that rounds to -9223372036854775808.0.
TEST(JsonParse, NumbersKeepTheirKind) {
  EXPECT_EQ(parse_json("18446744073709551615")->as_unsigned()->value, 18446744073709551615ull);
  EXPECT_EQ(parse_json("18446744073709551616")->as_unsigned(), nullptr);  // beyond 64 bits
  EXPECT_EQ(parse_json("120.0")->as_unsigned(), nullptr);
  EXPECT_EQ(parse_json("1e2")->as_unsigned(), nullptr);
  EXPECT_EQ(parse_json("-1")->as_unsigned(), nullptr);
  EXPECT_EQ(parse_json("0")->as_unsigned()->value, 0u);
  // Written back, each keeps its kind: a negative integer, a double (the nearest one; beyond the
  // range, infinite, which is written as null), an integer beyond 64 bits as a double.
  EXPECT_EQ(write_json_compact(*parse_json(
                "[-0,-9223372036854775808,-9223372036854775809,1e400,-1e400,1e-400,0.1,1E2,"
                "123456789012345678901]")),
            "[0,-9223372036854775808,-9223372036854775808.0,null,null,0.0,0.1,100.0,"
            "123456789012345683968.0]");
}

TEST(JsonParse, ObjectsKeepDuplicatesInOrder) {
  auto doc = parse_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(doc);
  const JsonObject& o = *doc->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[2].first, "a");
  // A lookup by key stops at the first of the two members, so it gives 1 and not the later 3.
  EXPECT_EQ(doc->find("a")->as_unsigned()->value, 1u);
}

TEST(JsonWrite, PrettyFormat) {
  // The number is wrapped because a plain int would convert equally well to bool and
  // std::uint64_t, which does not compile.
  JsonValue v = JsonArray{JsonObject{{"id", "è\"\\/\x01\b\t\n\f\r😀"},
                                     {"n", JsonUnsigned{7}},
                                     {"e", JsonArray{}},
                                     {"o", JsonObject{}},
                                     {"b", false}}};
  EXPECT_EQ(write_json_pretty(v),
            "[\n  {\n    \"id\": \"è\\\"\\\\/\\u0001\\b\\t\\n\\f\\r😀\",\n    \"n\": 7,\n"
            "    \"e\": [],\n    \"o\": {},\n    \"b\": false\n  }\n]");
  EXPECT_EQ(write_json_pretty(JsonArray{}), "[]");
  EXPECT_EQ(write_json_compact(JsonObject{{"a", JsonArray{JsonUnsigned{1}, nullptr}}}),
            R"({"a":[1,null]})");
}

TEST(JsonWrite, RoundTripsWhatItParses) {
  const std::string text = R"({"a":[1,-2,"\u001f",{"b":true}],"c":"\u00e8"})";
  auto doc = parse_json(text);
  ASSERT_TRUE(doc);
  auto again = parse_json(write_json_compact(*doc));
  ASSERT_TRUE(again);
  EXPECT_EQ(write_json_compact(*again), write_json_compact(*doc));
  EXPECT_EQ(write_json_compact(*doc), "{\"a\":[1,-2,\"\\u001f\",{\"b\":true}],\"c\":\"è\"}");
}

}  // namespace
}  // namespace norvex
