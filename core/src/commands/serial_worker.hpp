// One thread of its own that runs jobs one at a time, in the order they were posted. The window
// hands it the commands of the page, so reading and writing the data files never holds up the
// thread that draws the window and takes the user's input.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace norvex {

class SerialWorker {
 public:
  SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  // Runs what is still queued, then ends the thread.
  ~SerialWorker();

  // Queues a job; any thread may post.
  void post(std::function<void()> job);

  // Returns once every job posted before the call has run.
  void wait_idle();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace norvex
