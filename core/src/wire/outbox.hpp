// Replies and events on their way to the page. Any thread may push; the first push after a
// drain asks the main loop for one drain, which takes everything queued so far, so a fast stream
// costs one script evaluation per main-loop turn, not one per fragment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "json/json_value.hpp"

namespace norvex {

class Outbox {
 public:
  // schedule is called at most once per batch, from the pushing thread; it must arrange for
  // take() to run on the main loop (g_idle_add is safe from any thread).
  explicit Outbox(std::function<void()> schedule) : schedule_(std::move(schedule)) {}

  // Queues one message (compact JSON); messages keep the order of their pushes.
  void push(std::string message);

  // Queues the event {"type":"delta","text":text} of a channel. Text fragments that follow one
  // another on the same channel, with nothing queued between them, travel as one event carrying
  // their joined text: the page appends fragments anyway, and a fast stream then costs the page
  // one call per delivery instead of one per fragment.
  void push_delta(std::uint64_t channel, std::string_view text);

  // The oldest queued messages as compact JSON, in order: whole messages while they add up to
  // less than max_bytes, and always at least one; the rest stays queued for the next take(). The
  // next push schedules a new drain.
  std::vector<std::string> take(size_t max_bytes = SIZE_MAX);

  // A joined delta stops growing at this many bytes of text, so one message never outgrows what
  // the page should take in one go.
  static constexpr size_t kMaxJoinedText = 256 * 1024;

 private:
  struct Entry {
    std::string message;  // a ready message, or the text of a delta
    std::optional<std::uint64_t> delta_channel;
  };
  void enqueue(Entry entry, bool join_delta);

  std::function<void()> schedule_;
  std::mutex mutex_;
  std::vector<Entry> queue_;
  bool scheduled_ = false;
};

// A whole batch as the text of one JSON array, "[m1,m2,...]", which the page parses itself:
// JSON.parse keeps a member named "__proto__" as data, where an object literal would not.
std::string delivery_text(const std::vector<std::string>& batch);

}  // namespace norvex
