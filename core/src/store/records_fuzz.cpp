// Fuzzes the strict JSON reader and the record readers: no input may crash them, and whatever
// parses must write back to text that parses to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json_value.hpp"
#include "store/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvex;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<JsonValue> doc = parse_json(text);
  if (!doc) return 0;

  std::string compact = write_json_compact(*doc);
  std::optional<JsonValue> again = parse_json(compact);
  if (!again || write_json_compact(*again) != compact) std::abort();
  std::optional<JsonValue> pretty = parse_json(write_json_pretty(*doc));
  if (!pretty || write_json_compact(*pretty) != compact) std::abort();

  (void)decode_settings(*doc);
  (void)decode_array(*doc, decode_category);
  (void)decode_array(*doc, decode_phrase);
  if (auto history = decode_array(*doc, decode_history_entry)) {
    if (!decode_array(encode_array(*history), decode_history_entry)) std::abort();
  }
  if (auto draft = decode_draft(*doc)) {
    if (decode_draft(encode(*draft)) != draft) std::abort();
  }
  return 0;
}
