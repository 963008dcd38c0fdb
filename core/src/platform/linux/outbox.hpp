// Replies and events on their way to the page. Any thread may push; the first push after a
// drain asks the main loop for one drain, which takes everything queued so far, so a fast stream
// costs one script evaluation per main-loop turn, not one per fragment.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/json_value.hpp"

namespace norvex {

class Outbox {
 public:
  // schedule is called at most once per batch, from the pushing thread; it must arrange for
  // take() to run on the main loop (g_idle_add is safe from any thread).
  explicit Outbox(std::function<void()> schedule) : schedule_(std::move(schedule)) {}

  // Queues one message (compact JSON); messages keep the order of their pushes.
  void push(std::string message);

  // Everything queued so far, oldest first; the next push schedules a new drain.
  std::vector<std::string> take();

 private:
  std::function<void()> schedule_;
  std::mutex mutex_;
  std::vector<std::string> queue_;
  bool scheduled_ = false;
};

// The one script that hands a whole batch to the page: __norvexDeliver('[m1,m2,...]').
std::string delivery_script(const std::vector<std::string>& batch);

}  // namespace norvex
