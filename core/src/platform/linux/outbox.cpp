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
