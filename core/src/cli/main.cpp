// norvex-bridge: the command dispatcher behind JSON Lines on standard input and output instead of
// the window, through the window's own wire (call reading, outbox, delivery pump). One request
// per line: {"id": <number or string>, "cmd": "<name>", "args": {...}}; an event channel argument
// is {"channel": <integer>}. Replies are {"id": ..., "ok": <result>} or
// {"id": ..., "error": "<message>"}; events are {"channel": N, "event": {...}}, written before the
// reply of their call. At the end of input it waits for running tasks and for the last line to be
// written, then exits 0.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "os/credential_store.hpp"
#include "store/store.hpp"
#include "wire/call_reader.hpp"
#include "wire/delivery_pump.hpp"

namespace norvex {
namespace {

// The bridge's main loop: one thread that runs posted work in order; it writes the deliveries,
// so the reading thread and the tasks never wait on standard output (unless the outbox is full).
class MainLoop {
 public:
  MainLoop() : thread_([this] { run(); }) {}
  ~MainLoop() { finish(); }

  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    woken_.notify_one();
  }

  // Returns once everything posted so far, and everything that work posts in turn, has run.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
    }
    woken_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      woken_.wait(lock, [this] { return !work_.empty() || finishing_; });
      if (work_.empty()) return;
      std::function<void()> work = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      work();
      work = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  std::deque<std::function<void()>> work_;
  bool finishing_ = false;
  std::thread thread_;
};

// A slow reader of standard output holds the senders back once this much waits in the outbox.
constexpr size_t kMaxQueuedBytes = 4 << 20;

// After a write, the next delivery waits this long, so that the lines a fast stream queues
// meanwhile leave in one write: without it a reader that never blocks (a file, /dev/null) gets a
// write and two thread wake-ups per event.
constexpr auto kGatherAfterWrite = std::chrono::microseconds(100);

// Every delta event is its own line, as the service sent it.
DeliveryPlatform stdout_platform(MainLoop& loop) {
  return {[&loop](std::function<void()> work) { loop.post(std::move(work)); },
          [&loop](std::string text, std::function<void()> delivered) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            std::this_thread::sleep_for(kGatherAfterWrite);
            loop.post(std::move(delivered));
          }};
}

}  // namespace
}  // namespace norvex

int main() {
  using namespace norvex;
  std::optional<std::filesystem::path> dir = prepare_data_dir();
  if (!dir) {
    std::fprintf(stderr, "norvex-bridge: impossibile determinare la cartella dati dell'utente\n");
    return 1;
  }
  AppState state(std::filesystem::absolute(*dir));
  std::unique_ptr<CredentialStore> credentials = make_credential_store();
  TaskRunner tasks;
  Dispatcher dispatcher(command_table(), Services{&state, credentials.get()}, tasks);
  MainLoop loop;
  DeliveryPump pump(stdout_platform(loop), Framing::JsonLines, kDeliveryBudget,
                    Outbox::Options{.join_deltas = false, .max_queued_bytes = kMaxQueuedBytes});
  CallReader calls(pump.outbox(), kLineCalls);
  calls.attach(dispatcher);

  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line == "\r") continue;
    calls.receive(line);
  }
  tasks.wait_idle();
  loop.finish();
  return 0;
}
