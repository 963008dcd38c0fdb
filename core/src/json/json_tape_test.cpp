// The event reader's JSON: accepts and rejects exactly what nlohmann::json does, and reads the
// same values; lookups follow JSON pointer rules.
#include "json/json_tape.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/testing/json_tape_dom.hpp"

namespace norvex {
namespace {

TEST(JsonTape, AgreesWithAFullJsonReader) {
  // 3000 levels check that the default limits set no bound on depth.
  const std::string deep = std::string(3000, '[') + "1" + std::string(3000, ']');
  const char* texts[] = {
      "{}",
      "[]",
      " {\"a\" : [1, -0, 0.5e-3, 1E+2, 10.25, true, false, null, \"x\"]}\r\n\t",
      "0",
      "\"\"",
      "\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\\\\\"\"",
      "1e308",
      "-1.5E-400",
      "123456789012345678901234567890",
      "{\"a\":1,\"a\":{\"b\":2},\"c\":[{}],\"\":null}",
      "\"è 🙂\"",
      "",
      " ",
      "{",
      "}",
      "{\"a\"}",
      "{\"a\":}",
      "{,}",
      "[1,]",
      "[,1]",
      "[01]",
      "[1.]",
      "[.5]",
      "[+1]",
      "[1e]",
      "[1e+]",
      "[-]",
      "[--1]",
      "\"\x01\"",
      "\"abcdefghijklm\x1f\"",
      "\"abcdefg\\\"hijklmnop\\u00e8qrstuv\"",
      "\"\xC3\x28\"",          // invalid UTF-8
      "\"abcdefghij\xC3\"",    // a sequence cut short by the closing quote
      "\"\xE0\x80\xAF\"",      // overlong
      "\"\xED\xA0\x80\"",      // an encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
      "\"\xFF\"",
      "[\"a\"]\x80",
      "\"a\tb\"",
      "\"\\ud800\"",
      "\"\\udc00x\"",
      "\"\\ud800\\u0041\"",
      "\"\\x\"",
      "\"\\u12G4\"",
      "\"\\u12\"",
      "tru",
      "nul",
      "falsey",
      "1e400",
      "-1e400",
      "{\"a\":1}}",
      "[1] [2]",
      "{\"a\" 1}",
      "{1:2}",
      "'a'",
      "NaN",
      "Infinity",
      "\"abc",
      "[[[",
      "{\"a\":[}",
      "[}",
      "{]",
  };
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  all.push_back(deep);
  // 310 nines exceed a double's range, so both readers must refuse them although no exponent is
  // written. The 308 nines below still fit, and number() accepts them without converting.
  all.push_back(std::string(310, '9'));
  all.push_back("[" + std::string(308, '9') + "]");
  for (const std::string& text : all) {
    SCOPED_TRACE(text.substr(0, 80));
    // The last argument turns exceptions off: bad text yields a discarded value, which serves as
    // the expected verdict.
    nlohmann::json expected = nlohmann::json::parse(text, nullptr, false);
    JsonTape tape;
    ASSERT_EQ(tape.parse(text), !expected.is_discarded());
    if (!expected.is_discarded()) {
      // Acceptance alone would not show a wrongly decoded escape or number, so the values are
      // compared too.
      EXPECT_EQ(testing::tape_to_json(tape, tape.root()), expected);
    }
  }
}

TEST(JsonTape, LookupsFollowPointerRules) {
  JsonTape tape;
  ASSERT_TRUE(tape.parse(
      R"({"a":[{"b":"x"},{"b":"y"}],"0":{"k":1},"esc\u0061ped":"e","d":1,"d":{"e":"last"}})"));
  const JsonTape::Node root = tape.root();
  EXPECT_TRUE(tape.string_equals(tape.find(root, {"a", "1", "b"}), "y"));
  // A leading zero is no valid index, even though element 1 exists.
  EXPECT_EQ(tape.find(root, {"a", "01", "b"}), JsonTape::kNone);
  EXPECT_EQ(tape.find(root, {"a", "2"}), JsonTape::kNone);
  EXPECT_EQ(tape.find(root, {"a", "-1"}), JsonTape::kNone);
  EXPECT_EQ(tape.find(root, {"a", "b"}), JsonTape::kNone);
  // On an object the token "0" is a member name, not a position.
  EXPECT_EQ(tape.type(tape.find(root, {"0", "k"})), JsonTape::Type::Number);
  EXPECT_TRUE(tape.string_equals(tape.member(root, "escaped"), "e"));
  // "d" appears twice, first as 1 and then as an object; only the later one has an "e".
  EXPECT_TRUE(tape.string_equals(tape.find(root, {"d", "e"}), "last"));
  // "e" holds a string, so a further token has nothing to enter.
  EXPECT_EQ(tape.find(root, {"d", "e", "f"}), JsonTape::kNone);
  EXPECT_FALSE(tape.string_equals(tape.member(root, "a"), "x"));
}

TEST(JsonTape, SaysWhyAndWhereATextIsNotJson) {
  struct Case {
    std::string text;
    JsonLimits limits;
    std::string fault;
  };
  const Case cases[] = {
      {"{\"a\": [1]}", {}, ""},
      {"", {}, "il testo è vuoto"},
      {" \r\n", {}, "il testo è vuoto"},
      {"[1, ", {}, "il testo finisce prima della fine del documento"},
      {"\"abc", {}, "il testo finisce prima della fine del documento"},
      {"{\"a\":1}}", {}, "carattere inatteso alla riga 1, colonna 8"},
      {"[\n  \"è\", x]", {}, "carattere inatteso alla riga 2, colonna 8"},
      {"non è JSON", {}, "carattere inatteso alla riga 1, colonna 1"},
      {"[1,\n 1e400]", {}, "numero fuori dall'intervallo alla riga 2, colonna 2"},
      {"[[[1]]]", {.max_depth = 2}, "più di 2 livelli annidati alla riga 1, colonna 3"},
  };
  for (const Case& c : cases) {
    JsonTape tape;
    // An empty expected fault doubles as the sign that the parse must succeed.
    EXPECT_EQ(tape.parse(c.text, c.limits), c.fault.empty()) << c.text;
    EXPECT_EQ(tape.fault(), c.fault) << c.text;
  }
}

}  // namespace
}  // namespace norvex
