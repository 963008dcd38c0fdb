/*
 * Keeps a locked queue between the pushing threads and the drain. Both pushes go through
 * enqueue(), which may wait for room, drops messages of another load, joins deltas and asks for a
 * drain; take() removes from the front and turns deltas into JSON. scheduled_ limits the requests
 * to one per take, and queued_bytes_ is the sum of the queued message sizes, so a change to the
 * queue must update it.
 */
#include "wire/outbox.hpp"

#include <iterator>

#include "wire/messages.hpp"

namespace norvex {

bool Outbox::push(std::string message, Load load) {
  return enqueue(Entry{std::move(message), std::nullopt}, load);
}

bool Outbox::push_delta(std::uint64_t channel, std::string_view text, Load load) {
  return enqueue(Entry{std::string(text), channel}, load);
}

void Outbox::begin_load(Load load) {
  {
    std::lock_guard lock(mutex_);
    load_ = load;
    queue_.clear();
    queued_bytes_ = 0;
  }
  // Pushers waiting for room wake to an emptied queue, and those for the old load then return
  // false.
  taken_.notify_all();
}

bool Outbox::is_current(Load load) {
  std::lock_guard lock(mutex_);
  return load == load_;
}

bool Outbox::enqueue(Entry entry, Load load) {
  bool first;
  {
    std::unique_lock lock(mutex_);
    if (options_.max_queued_bytes != SIZE_MAX) {
      taken_.wait(lock, [this] { return queued_bytes_ < options_.max_queued_bytes; });
    }
    // Checked under the lock that begin_load takes, so no push slips in after it.
    if (load != load_) return false;
    queued_bytes_ += entry.message.size();
    if (options_.join_deltas && entry.delta_channel && !queue_.empty() &&
        queue_.back().delta_channel == entry.delta_channel &&
        queue_.back().message.size() < kMaxJoinedText) {
      queue_.back().message += entry.message;
    } else {
      queue_.push_back(std::move(entry));
    }
    first = !scheduled_;
    scheduled_ = true;
  }
  // Called without the lock, so a schedule that ran take() at once would not deadlock.
  if (first) schedule_();
  return true;
}

std::vector<std::string> Outbox::take(size_t max_bytes) {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    size_t count = 0, bytes = 0;
    // The sum must stay below the budget: with 100, messages of 60 and 40 bytes go in two takes. A
    // delta counts as its bare text.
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
    queued_bytes_ -= bytes;
  }
  taken_.notify_all();
  std::vector<std::string> batch;
  batch.reserve(entries.size());
  for (Entry& entry : entries) {
    if (entry.delta_channel) {
      batch.push_back(delta_message(*entry.delta_channel, entry.message));
    } else {
      batch.push_back(std::move(entry.message));
    }
  }
  return batch;
}

}  // namespace norvex
