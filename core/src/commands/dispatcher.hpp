// The command bridge's core side: the table of nineteen commands, argument conversion, and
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

#include "base/result.hpp"
#include "commands/serial_worker.hpp"
#include "engine/event_channel.hpp"
#include "json/json_value.hpp"
#include "os/credential_store.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace norvex {

using Reply = Result<JsonValue>;
using ReplyFn = std::function<void(Reply)>;

// Turns the JSON form of a channel argument into a channel, or nullptr when it is not one.
using ChannelResolver = std::function<std::shared_ptr<EventChannel>(const JsonValue&)>;

// What the handlers may use besides their arguments.
struct Services {
  AppState* state = nullptr;
  CredentialStore* credentials = nullptr;
};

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

// Takes arguments out of the argument object by key; remembers the first one that is missing or
// does not convert, and the message that names the command and the key.
class ArgReader {
 public:
  ArgReader(std::string_view command, const JsonValue* args, const ChannelResolver* channels)
      : command_(command), args_(args), channels_(channels) {}

  std::string string(std::string_view key);
  Settings settings(std::string_view key);
  ProviderConfig provider_config(std::string_view key);
  std::vector<Category> categories(std::string_view key);
  std::vector<Phrase> phrases(std::string_view key);
  std::shared_ptr<EventChannel> channel(std::string_view key);

  bool ok() const { return !error_; }
  Error error() const { return Error{*error_}; }

 private:
  const JsonValue* take(std::string_view key);
  void invalid(std::string_view key);

  std::string_view command_;
  const JsonValue* args_;
  const ChannelResolver* channels_;
  std::optional<std::string> error_;
};

enum class Runs { Shell, Task };

struct CommandCall {
  Services services;
  ArgReader& args;
};

struct Command {
  std::string_view name;
  Runs runs;
  std::function<Reply(CommandCall&)> run;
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
  // commands and rejections, from a task thread for task commands. args may be null (no
  // argument object).
  void dispatch(const std::string& name, std::shared_ptr<const JsonValue> args,
                ChannelResolver channels, ReplyFn reply);

 private:
  const Command* find(const std::string& name) const;
  void dispatch_here(const std::string& name, std::shared_ptr<const JsonValue> args,
                     ChannelResolver channels, ReplyFn reply);

  const std::vector<Command>& table_;
  Services services_;
  TaskRunner& tasks_;
  SerialWorker* in_order_;
};

}  // namespace norvex
