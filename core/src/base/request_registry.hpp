// The running formatting requests by request id, each with its cancellation signal. The lock is
// held only while one entry is inserted, looked up or removed, never across a wait.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/cancel_signal.hpp"

namespace norvex {

class RequestRegistry {
 public:
  // Registers a new signal under the id, replacing an entry of the same id.
  std::shared_ptr<CancelSignal> register_request(const std::string& id) {
    auto signal = std::make_shared<CancelSignal>();
    std::lock_guard lock(mutex_);
    entries_[id] = signal;
    return signal;
  }

  // Removes the entry only if it is still this run's (a newer run may have taken the id).
  void remove(const std::string& id, const std::shared_ptr<CancelSignal>& signal) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second == signal) entries_.erase(it);
  }

  // Raises the signal of a running request; an unknown id changes nothing.
  void cancel(const std::string& id) {
    std::shared_ptr<CancelSignal> signal;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return;
      signal = it->second;
    }
    signal->raise();
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<CancelSignal>> entries_;
};

}  // namespace norvex
