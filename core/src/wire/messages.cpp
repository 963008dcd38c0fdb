/*
 * Builds each message by appending its fixed JSON parts around values that the JSON writers
 * append, so a reply or event becomes text without an enclosing JsonValue being built first.
 */
#include "wire/messages.hpp"

namespace norvex {
namespace {

void append_channel_head(std::string& text, std::uint64_t channel) {
  text += "{\"channel\":";
  text += std::to_string(channel);
  text += ",\"event\":";
}

}  // namespace

std::string reply_message(const JsonValue& id, const Reply& reply) {
  std::string text = "{\"id\":";
  append_json_compact(text, id);
  if (reply.ok()) {
    text += ",\"ok\":";
    append_json_compact(text, reply.value());
  } else {
    text += ",\"error\":";
    append_json_string(text, reply.error());
  }
  text += '}';
  return text;
}

std::string event_message(std::uint64_t channel, const JsonValue& event) {
  std::string text;
  append_channel_head(text, channel);
  append_json_compact(text, event);
  text += '}';
  return text;
}

std::string delta_message(std::uint64_t channel, std::string_view text) {
  std::string message;
  // The wrapper takes 48 bytes with a one-digit channel, so 64 spare bytes hold it; escapes in the
  // text can still make the string grow.
  message.reserve(text.size() + 64);
  append_channel_head(message, channel);
  message += "{\"type\":\"delta\",\"text\":";
  append_json_string(message, text);
  message += "}}";
  return message;
}

}  // namespace norvex
