#include "wire/outbox.hpp"

#include <iterator>

namespace norvex {

void Outbox::push(std::string message) {
  enqueue(Entry{std::move(message), std::nullopt}, false);
}

void Outbox::push_delta(std::uint64_t channel, std::string_view text) {
  enqueue(Entry{std::string(text), channel}, true);
}

void Outbox::enqueue(Entry entry, bool join_delta) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    if (join_delta && !queue_.empty() && queue_.back().delta_channel == entry.delta_channel &&
        queue_.back().message.size() < kMaxJoinedText) {
      queue_.back().message += entry.message;
    } else {
      queue_.push_back(std::move(entry));
    }
    first = !scheduled_;
    scheduled_ = true;
  }
  if (first) schedule_();
}

std::vector<std::string> Outbox::take(size_t max_bytes) {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    size_t count = 0, bytes = 0;
    while (count < queue_.size() &&
           (count == 0 || bytes + queue_[count].message.size() < max_bytes)) {
      bytes += queue_[count++].message.size();
    }
    if (count == queue_.size()) {
      entries = std::exchange(queue_, {});
    } else {
      entries.assign(std::make_move_iterator(queue_.begin()),
                     std::make_move_iterator(queue_.begin() + std::ptrdiff_t(count)));
      queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(count));
    }
  }
  std::vector<std::string> batch;
  batch.reserve(entries.size());
  for (Entry& entry : entries) {
    if (!entry.delta_channel) {
      batch.push_back(std::move(entry.message));
      continue;
    }
    batch.push_back(event_message(
        *entry.delta_channel,
        JsonObject{{"type", JsonValue("delta")}, {"text", JsonValue(std::move(entry.message))}}));
  }
  return batch;
}

std::string delivery_text(const std::vector<std::string>& batch) {
  size_t size = 2;
  for (const std::string& message : batch) size += message.size() + 1;
  std::string text;
  text.reserve(size);
  text += '[';
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) text += ',';
    text += batch[i];
  }
  text += ']';
  return text;
}

}  // namespace norvex
