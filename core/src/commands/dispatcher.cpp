/*
 * Finds a command by name, binds its arguments, runs its handler and passes the result to the
 * caller's reply function. dispatch goes straight to dispatch_here, or posts that step to the
 * serial worker when there is one. From there a shell command runs on the spot, while a task
 * command gets a thread from TaskRunner. Both pass through run_guarded, which turns standard
 * exceptions into error replies. One mutex, in the counter shared with the threads, guards the
 * running count and the list of workers.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <thread>

namespace norvex {

TaskRunner::~TaskRunner() {
  std::lock_guard lock(counter_->mutex);
  join_finished();
  // Destroying a std::thread that is still joinable ends the program, so the threads still running
  // are detached first.
  for (Worker& w : workers_) w.thread.detach();
}

void TaskRunner::join_finished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskRunner::spawn(std::function<void()> task) {
  std::lock_guard lock(counter_->mutex);
  join_finished();
  // Counted here and not in the new thread, so wait_idle cannot see zero while that thread has yet
  // to start.
  ++counter_->running;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([counter = counter_, done, task = std::move(task)]() mutable {
    task();
    task = nullptr;  // release what the task holds before it counts as finished
    std::lock_guard lock(counter->mutex);
    // Set under the mutex that join_finished's callers hold: a worker they see as done has already
    // let go of it, so joining cannot deadlock.
    done->store(true);
    if (--counter->running == 0) counter->idle.notify_all();
  });
  workers_.push_back(Worker{std::move(thread), std::move(done)});
}

void TaskRunner::wait_idle() {
  std::unique_lock lock(counter_->mutex);
  counter_->idle.wait(lock, [this] { return counter_->running == 0; });
  // With the count at zero every worker is marked done, so this empties the list.
  join_finished();
}

namespace {

Reply run_guarded(const Command& command, Services services, const JsonValue* args,
                  const ChannelResolver& channels) {
  try {
    // A call whose arguments do not bind is answered here: its handler never runs.
    Result<BoundCall> call = command.bind(args, channels);
    if (!call) return Error{call.error()};
    return (*call)(services);
  } catch (const std::exception& e) {
    // A broken invariant still gets its one reply.
    return fail(std::string(command.name) + ": errore interno (" + e.what() + ").");
  }
}

}  // namespace

const Command* Dispatcher::find(const std::string& name) const {
  for (const Command& c : table_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

void Dispatcher::dispatch(const std::string& name, std::shared_ptr<const JsonValue> args,
                          ChannelResolver channels, ReplyFn reply, HistoryReplies history_replies) {
  Services services = services_;
  services.history_replies = history_replies;
  if (in_order_ == nullptr) {
    dispatch_here(name, std::move(args), std::move(channels), std::move(reply), services);
    return;
  }
  // The name is copied into the job, because the caller's string may be gone when the worker gets
  // to it.
  in_order_->post([this, name, args = std::move(args), channels = std::move(channels),
                   reply = std::move(reply), services]() mutable {
    dispatch_here(name, std::move(args), std::move(channels), std::move(reply), services);
  });
}

void Dispatcher::dispatch_here(const std::string& name, std::shared_ptr<const JsonValue> args,
                               ChannelResolver channels, ReplyFn reply, Services services) {
  const Command* command = find(name);
  if (command == nullptr) {
    reply(fail("Comando sconosciuto: " + name));
    return;
  }
  if (command->runs == Runs::Shell) {
    reply(run_guarded(*command, services, args.get(), channels));
    return;
  }
  // The task keeps a bare pointer into the table, so the table must outlive it; the arguments are
  // kept alive by their shared pointer.
  tasks_.spawn(
      [command, services, args = std::move(args), channels = std::move(channels),
       reply = std::move(reply)] { reply(run_guarded(*command, services, args.get(), channels)); });
}

}  // namespace norvex
