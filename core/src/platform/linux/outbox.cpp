#include "platform/linux/outbox.hpp"

namespace norvex {

void Outbox::push(std::string message) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
    first = !scheduled_;
    scheduled_ = true;
  }
  if (first) schedule_();
}

std::vector<std::string> Outbox::take() {
  std::lock_guard lock(mutex_);
  scheduled_ = false;
  return std::exchange(queue_, {});
}

std::string reply_message(std::uint64_t call_id, const Reply& reply) {
  std::string text = "{\"id\":" + std::to_string(call_id);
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

std::string event_message(std::uint64_t channel_id, const JsonValue& event) {
  std::string text = "{\"channel\":" + std::to_string(channel_id) + ",\"event\":";
  append_json_compact(text, event);
  text += '}';
  return text;
}

std::string delivery_script(const std::vector<std::string>& batch) {
  // The batch travels as the text of a JSON array inside a string literal and the page parses
  // it: JSON.parse keeps a member named "__proto__" as data, where an object literal would not.
  std::string script = "__norvexDeliver('[";
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) script += ',';
    for (char c : batch[i]) {
      if (c == '\\' || c == '\'') script += '\\';
      script += c;
    }
  }
  script += "]');";
  return script;
}

}  // namespace norvex
