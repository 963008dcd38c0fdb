// A one-shot notification shared by a running request and whoever may cancel it. Raising it while
// the run waits wakes the run; raising it while the run is busy leaves one pending notice that the
// run's next wait consumes at once; raising it twice is raising it once.
#pragma once

#include <functional>
#include <mutex>

namespace norvex {

class CancelSignal {
 public:
  void raise() {
    std::lock_guard lock(mutex_);
    pending_ = true;
    // Called under the lock so that once set_waker(nullptr) returns no wake is still running.
    if (waker_) waker_();
  }

  // True once for every raise that was not yet consumed.
  bool consume() {
    std::lock_guard lock(mutex_);
    bool was = pending_;
    pending_ = false;
    return was;
  }

  bool pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
  }

  // Called on raise, from the raising thread, to interrupt the run's current wait. It must be
  // quick and must not touch this signal. The run clears it before the object it wakes goes away.
  void set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
  }

 private:
  mutable std::mutex mutex_;
  bool pending_ = false;
  std::function<void()> waker_;
};

}  // namespace norvex
