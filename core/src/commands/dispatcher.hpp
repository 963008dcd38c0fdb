// The command bridge's core side: the table of nineteen commands, argument binding, and
// exactly one reply per call. Shell commands run one at a time, in arrival order, on the caller's
// thread or on a serial worker the caller gives; task commands run on worker threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command.hpp"
#include "commands/serial_worker.hpp"
#include "json/json_value.hpp"

namespace norvex {

// Runs task commands on worker threads and can wait until none is left. Finished threads are
// joined at the next spawn; threads still waiting on the network when the runner goes away (the
// window closed) are left to end with the process, as nothing of theirs is stored.
class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  void spawn(std::function<void()> task);
  void wait_idle();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Shared with the workers, so one that outlives the runner still finds it.
  struct Counter {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
  };
  void join_finished();  // caller holds counter_->mutex

  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
  std::list<Worker> workers_;
};

class Dispatcher {
 public:
  // With in_order, every call is taken up on that worker, in arrival order: shell commands and
  // rejections are answered there, and task commands start from there, so a run sees what the
  // calls made before it stored. The worker must outlive the dispatcher's calls (wait_idle).
  Dispatcher(const std::vector<Command>& table, Services services, TaskRunner& tasks,
             SerialWorker* in_order = nullptr)
      : table_(table), services_(services), tasks_(tasks), in_order_(in_order) {}

  // Answers the call exactly once through reply: at once (or on the in-order worker) for shell
  // commands and unknown names, from a task thread for task commands, whose arguments are bound
  // there too. args may be null (no argument object). history_replies is how this call's client
  // takes the history's replies.
  void dispatch(const std::string& name, std::shared_ptr<const JsonValue> args,
                ChannelResolver channels, ReplyFn reply,
                HistoryReplies history_replies = HistoryReplies::WholeList);

 private:
  const Command* find(const std::string& name) const;
  void dispatch_here(const std::string& name, std::shared_ptr<const JsonValue> args,
                     ChannelResolver channels, ReplyFn reply, Services services);

  const std::vector<Command>& table_;
  Services services_;
  TaskRunner& tasks_;
  SerialWorker* in_order_;
};

}  // namespace norvex
