// The stream reader on bodies of every dialect, fed whole, one byte at a time and in uneven
// pieces: the outcome and the order of warnings and fragments never depend on the chunking.
#include "engine/stream_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stream_events.hpp"

namespace norvex {
namespace {

struct Recorder final : StreamSink {
  std::vector<std::string> calls;  // "w:<warning>" and "f:<fragment>", in order
  void warning(std::string_view message) override { calls.push_back("w:" + std::string(message)); }
  void fragment(std::string_view text) override { calls.push_back("f:" + std::string(text)); }
};

struct Outcome {
  StreamReader::State state;
  std::string text;
  std::string error;
  std::vector<std::string> calls;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "state " << static_cast<int>(o.state) << " text [" << o.text << "] error [" << o.error
     << "] calls:";
  for (const std::string& c : o.calls) os << " [" << c << "]";
  return os;
}

// Feeds the body in pieces of the given sizes (cycled), then ends it.
Outcome read(std::string_view provider, std::string_view body, std::vector<std::size_t> sizes) {
  Recorder sink;
  StreamReader reader(*find_provider(provider), sink);
  std::size_t i = 0, k = 0;
  while (i < body.size() && reader.feed(body.substr(i, sizes[k % sizes.size()]))) {
    i += sizes[k++ % sizes.size()];
  }
  if (reader.state() == StreamReader::State::Reading) reader.end_of_body();
  return {reader.state(), reader.text(), reader.error(), sink.calls};
}

const std::string W1 = "w:" + std::string(kWarnModelLength);
const std::string W2 = "w:" + std::string(kWarnContentFilter);
const std::string W3 = "w:" + std::string(kWarnMaxLength);
const std::string W4 = "w:" + std::string(kWarnGeminiSafety);
constexpr auto kDone = StreamReader::State::Completed;
constexpr auto kFailed = StreamReader::State::Failed;

struct Case {
  const char* name;
  const char* provider;
  std::string body;
  Outcome expected;
};

std::vector<Case> cases() {
  return {
      {"openai fragments and end marker",
       "openai",
       "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"Per\"}}]}\n\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"ché\"},\"finish_reason\":null}]}\n\n"
       "data: [DONE]\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"oltre\"}}]}\n\n",
       {kDone, "Perché", "", {"f:Per", "f:ché"}}},
      {"CRLF and LF line ends, data: without a blank, [DONE] among blanks",
       "custom",
       "data:{\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n"
       "data:   [DONE]   \r\ndata: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n",
       {kDone, "ab", "", {"f:a", "f:b"}}},
      {"lower-case [done] is not the end marker; empty and blank data lines are skipped",
       "openai",
       "data: [done]\ndata:\ndata:   \r\n:comment\nevent: x\nDATA: {\"choices\":[{\"delta\":"
       "{\"content\":\"no\"}}]}\n data: {\"choices\":[{\"delta\":{\"content\":\"no\"}}]}\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"sì\"}}]}\n",
       {kDone, "sì", "", {"f:sì"}}},
      {"two choices, warnings before the fragment, in choice order",
       "openai",
       "data: {\"choices\":[{\"delta\":{\"content\":\"x\"},\"finish_reason\":\"length\"},"
       "{\"delta\":{\"content\":\"y\"},\"finish_reason\":\"content_filter\"},"
       "{\"finish_reason\":\"stop\"}]}\n",
       {kDone, "xy", "", {W1, W2, "f:xy"}}},
      {"in-stream error ends the reading; the fragment of that object is not delivered",
       "openai",
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
       "data: {\"error\":{\"message\":\"boom\"},\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n",
       {kFailed, "a", "OpenAI (ChatGPT): boom", {"f:a"}}},
      {"invalid JSON, odd shapes and non-string values are skipped silently",
       "azure",
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]\n"
       "data: {\"error\":\"plain\",\"choices\":{\"delta\":{\"content\":\"no\"}}}\n"
       "data: {\"choices\":[{\"delta\":{\"content\":7},\"finish_reason\":1},\"x\",null]}\n"
       "data: [1,2]\ndata: \"str\"\ndata: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n",
       {kDone, "ok", "", {"f:ok"}}},
      {"a member given twice counts with its last value",
       "openai",
       "data: {\"choices\":[{\"delta\":{\"content\":\"first\",\"content\":\"last\"}}],"
       "\"choices\":[{\"delta\":{\"content\":\"final\"}}]}\n",
       {kDone, "final", "", {"f:final"}}},
      {"escapes in strings and keys",
       "openai",
       "data: {\"choices\":[{\"delta\":{\"con\\u0074ent\":\"\\\"q\\\" \\u00e8 \\ud83d\\ude42 "
       "\\n\\t\\/\"}}]}\n",
       {kDone, "\"q\" è 🙂 \n\t/", "", {"f:\"q\" è 🙂 \n\t/"}}},
      {"anthropic types",
       "anthropic",
       "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Ci"
       "ao\"}}\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"thinking_delta\",\"text\":"
       "\"no\"}}\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":5}}\n"
       "data: {\"delta\":{\"type\":\"text_delta\",\"text\":\"no type\"}}\n"
       "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}\n"
       "data: {\"type\":\"message_stop\"      }\n",
       {kDone, "Ciao", "", {"f:Ciao", W3}}},
      {"anthropic refusal",
       "anthropic",
       "data: "
       "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n"
       "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"refusal\"}}\n",
       {kFailed, "a", "Anthropic Claude: " + std::string(kClaudeRefusal), {"f:a"}}},
      {"anthropic error with a non-string message",
       "anthropic",
       "data: {\"type\":\"error\",\"error\":{\"message\":42}}\n",
       {kFailed, "", "Anthropic Claude: errore sconosciuto", {}}},
      {"gemini parts, thoughts, first candidate only, finish reasons",
       "gemini",
       "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"pensa\",\"thought\": true},"
       "{\"text\": \"A\",\"thought\": false},{\"text\": \"B\",\"thought\": \"true\"}]},"
       "\"finishReason\": \"MAX_TOKENS\"},{\"content\": {\"parts\": [{\"text\": "
       "\"2nd\"}]}}]}\r\n\r\n"
       "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"\"}]},\"finishReason\": "
       "\"PROHIBITED_CONTENT\"}]}\r\n\r\n"
       "data: {\"candidates\": [{\"finishReason\": \"SAFETY\"}]}\r\n\r\n"
       "data: {\"candidates\": [{\"finishReason\": \"RECITATION\"}]}\r\n\r\n",
       {kDone, "AB", "", {W3, "f:AB", W4, W4}}},
      {"gemini blocked prompt wins over text in the same object",
       "gemini",
       "data: {\"promptFeedback\": {\"blockReason\": \"SAFETY\"},\"candidates\": [{\"content\": "
       "{\"parts\": [{\"text\": \"no\"}]}}]}\r\n\r\n",
       {kFailed, "", "Google Gemini: Gemini ha bloccato la richiesta (motivo: SAFETY).", {}}},
      {"gemini error object",
       "gemini",
       "data: {\"error\": {\"code\": 429,\"message\": \"Quota\"}}\n",
       {kFailed, "", "Google Gemini: Quota", {}}},
      {"a body without line ends, or with an unterminated last line, completes empty",
       "openai",
       "data: {\"choices\":[{\"delta\":{\"content\":\"lost\"}}]}",
       {kDone, "", "", {}}},
      {"one plain JSON document instead of a stream",
       "openai",
       "{\n  \"choices\": [{\"message\": {\"content\": \"x\"}}]\n}\n",
       {kDone, "", "", {}}},
      {"invalid UTF-8 is replaced before the line is read",
       "openai",
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\xc3(b\xe2\x82\"}}]}\n",
       {kDone,
        "a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD",
        "",
        {"f:a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD"}}},
  };
}

TEST(StreamReader, SameOutcomeHoweverTheBodyIsChunked) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.provider, c.body, {c.body.size() + 1}), c.expected);
    EXPECT_EQ(read(c.provider, c.body, {1}), c.expected);
    EXPECT_EQ(read(c.provider, c.body, {7, 2, 13, 1, 5}), c.expected);
  }
}

TEST(StreamReader, NoticesTheEndOfTheStreamAtOnce) {
  Recorder sink;
  StreamReader reader(*find_provider("openai"), sink);
  EXPECT_TRUE(reader.feed("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"));
  EXPECT_FALSE(
      reader.feed("data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n"));
  EXPECT_EQ(reader.state(), StreamReader::State::Completed);
  EXPECT_EQ(reader.text(), "a");
}

TEST(StreamReader, LongLinesAreReadWholeAndOverlongOnesDropped) {
  // A Gemini part with a signature of a few megabytes arrives in many chunks.
  std::string signature(3 << 20, 'S');
  std::string line =
      "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"ok\","
      "\"thoughtSignature\": \"" +
      signature + "\"}]}}]}\r\n";
  EXPECT_EQ(read("gemini", line, {65536}), (Outcome{kDone, "ok", "", {"f:ok"}}));

  Recorder sink;
  StreamReader reader(*find_provider("openai"), sink);
  std::string junk(1 << 20, 'x');
  for (std::size_t sent = 0; sent <= kMaxLineBytes; sent += junk.size()) reader.feed(junk);
  reader.feed("x\ndata: {\"choices\":[{\"delta\":{\"content\":\"next\"}}]}\n");
  EXPECT_EQ(reader.text(), "next");
}

TEST(StreamReader, AReplyEndsWhenItsTextOrItsBodyPassesItsLimit) {
  const std::string text_line =
      "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(1 << 20, 'x') + "\"}}]}\n";
  const std::string comment_line = ": keep-alive" + std::string(1 << 20, ' ') + "\n";
  const std::string too_long =
      "La risposta di OpenAI (ChatGPT) ha superato i 16 MB di testo: richiesta interrotta.";
  const std::string endless =
      "OpenAI (ChatGPT) ha inviato oltre 256 MB di dati senza concludere la risposta: richiesta "
      "interrotta.";
  const struct {
    const char* name;
    std::string line;
    std::size_t lines;
    std::string last;  // fed after the lines
    StreamReader::State state;
    std::size_t text_bytes;
    std::string error;
  } cases[] = {
      {"text up to the limit", text_line, 16, "data: [DONE]\n", kDone, kMaxReplyTextBytes, ""},
      {"one byte of text more", text_line, 16,
       "data: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}\n", kFailed, kMaxReplyTextBytes,
       too_long},
      {"a body up to the limit", comment_line, kMaxReplyBodyBytes / comment_line.size(),
       std::string(kMaxReplyBodyBytes % comment_line.size(), '\n'), StreamReader::State::Reading, 0,
       ""},
      {"one byte of body more", comment_line, kMaxReplyBodyBytes / comment_line.size(),
       std::string(kMaxReplyBodyBytes % comment_line.size() + 1, '\n'), kFailed, 0, endless},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder sink;
    StreamReader reader(*find_provider("openai"), sink);
    for (std::size_t i = 0; i < c.lines; ++i) ASSERT_TRUE(reader.feed(c.line));
    reader.feed(c.last);
    EXPECT_EQ(reader.state(), c.state);
    EXPECT_EQ(reader.text().size(), c.text_bytes);
    EXPECT_EQ(reader.error(), c.error);
    EXPECT_EQ(sink.calls.size(), c.text_bytes >> 20) << "no fragment past the limit";
  }
}

}  // namespace
}  // namespace norvex
