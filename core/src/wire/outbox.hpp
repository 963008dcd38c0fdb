// Replies and events on their way to a client. Any thread may push; the first push after a take
// asks the main loop for one drain, which takes everything queued so far, so a fast stream costs
// one delivery per main-loop turn, not one per fragment.
//
// A client that can be loaded again (the window's page, when its web process dies) may number its
// calls and channels as the load before did, so a message is pushed for one load of it: once the
// client is a newer load, what is queued for an older one, or pushed for it later, never reaches
// the new one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

class Outbox {
 public:
  struct Options {
    // Delta events of one channel that follow each other in the queue travel as one event
    // carrying their joined text: the page appends fragments anyway, and a fast stream then
    // costs the page one call per delivery instead of one per fragment.
    bool join_deltas = true;
    // A push waits while this many bytes are queued, so a slow client holds the senders back
    // instead of the queue growing without end. Only for a front end whose main loop never
    // pushes (it would wait on itself); SIZE_MAX never waits.
    size_t max_queued_bytes = SIZE_MAX;
  };

  // schedule is called at most once per take, from the pushing thread; it must arrange for
  // take() to run on the main loop.
  explicit Outbox(std::function<void()> schedule) : Outbox(std::move(schedule), Options{}) {}
  Outbox(std::function<void()> schedule, Options options)
      : schedule_(std::move(schedule)), options_(options) {}

  // Which load of the client a message is for; a client that is never loaded again stays at 0.
  using Load = std::uint64_t;

  // Queues one message (compact JSON); messages keep the order of their pushes. A message for a
  // load other than the client's is dropped: false.
  bool push(std::string message, Load load = 0);

  // Queues the event {"type":"delta","text":text} of a channel, kept as text until take()
  // writes it (joined with its neighbours when the options say so).
  bool push_delta(std::uint64_t channel, std::string_view text, Load load = 0);

  // The client is now `load`: everything queued is dropped (it was all for the load before), and
  // so is every later push for another load.
  void begin_load(Load load);
  bool is_current(Load load);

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
  bool enqueue(Entry entry, Load load);

  std::function<void()> schedule_;
  const Options options_;
  std::mutex mutex_;
  std::condition_variable taken_;
  std::vector<Entry> queue_;
  size_t queued_bytes_ = 0;
  bool scheduled_ = false;
  Load load_ = 0;
};

}  // namespace norvex
