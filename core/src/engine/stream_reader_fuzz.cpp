// Fuzzes the stream reader with arbitrary bodies of every dialect. Checks: the outcome does not
// depend on how the body is chunked; the text is valid UTF-8 and is exactly the fragments handed
// on; and the event JSON reader accepts and reads exactly what nlohmann::json does.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "engine/stream_reader.hpp"
#include "json/testing/json_tape_dom.hpp"

namespace {

using namespace norvex;

struct Recorder final : StreamSink {
  std::string calls;
  std::string fragments;
  void warning(std::string_view message) override {
    calls += "w:";
    calls += message;
    calls += '\0';
  }
  void fragment(std::string_view text) override {
    if (text.empty()) std::abort();
    calls += "f:";
    calls += text;
    calls += '\0';
    fragments += text;
  }
};

struct Outcome {
  StreamReader::State state;
  std::string text, error, calls;
  bool operator==(const Outcome&) const = default;
};

Outcome read(const ProviderInfo& row, std::string_view body, std::uint8_t seed) {
  Recorder sink;
  StreamReader reader(row, sink);
  std::size_t i = 0;
  unsigned k = seed;
  while (i < body.size()) {
    std::size_t n = seed == 0 ? body.size() : 1 + (k = k * 1103515245u + 12345u) % (seed % 32 + 1);
    if (!reader.feed(body.substr(i, n))) break;
    i += n;
  }
  if (reader.state() == StreamReader::State::Reading) reader.end_of_body();
  if (reader.text() != sink.fragments) std::abort();
  if (to_valid_utf8(reader.text()) != reader.text()) std::abort();
  return {reader.state(), reader.text(), reader.error(), sink.calls};
}

std::size_t nesting(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  for (char c : text) {
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

void compare_json_readers(std::string_view text) {
  // nlohmann::json takes a NUL byte for the end of its input; deep trees would only test the
  // recursion of the comparison below.
  if (text.find('\0') != std::string::npos || nesting(text) > 200) return;
  nlohmann::json expected = nlohmann::json::parse(text, nullptr, false);
  JsonTape tape;
  if (tape.parse(text) == expected.is_discarded()) std::abort();
  if (!expected.is_discarded() && testing::tape_to_json(tape, tape.root()) != expected)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char* const kProviders[] = {"openai", "azure", "anthropic", "gemini"};
  const ProviderInfo& row = *find_provider(kProviders[data[0] % 4]);
  std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (read(row, body, 0) != read(row, body, data[1] | 1)) std::abort();
  if (read(row, body, 0) != read(row, body, 1)) std::abort();
  // The bytes as they are (the reader checks UTF-8 itself) and as the stream reader hands them on.
  compare_json_readers(body);
  std::string repaired = to_valid_utf8(body);
  if (repaired != body) compare_json_readers(repaired);
  return 0;
}
