// norvex-bridge: the command dispatcher behind JSON Lines on standard input and output instead of
// the window. One request per line: {"id": <number or string>, "cmd": "<name>", "args": {...}};
// an event channel argument is {"channel": <integer>}. Replies are {"id": ..., "ok": <result>}
// or {"id": ..., "error": "<message>"}; events are {"channel": N, "event": {...}}, written before
// the reply of their call. At the end of input it waits for running tasks, then exits 0.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "json/json_value.hpp"
#include "os/credential_store.hpp"
#include "store/store.hpp"

namespace norvex {
namespace {

// Lines go out in the order given. A writer thread writes what has gathered, waiting at most
// 100 microseconds for more after the first line, so a stream of many small events costs a few
// large writes instead of one each, as in the window, which delivers once per main-loop turn.
// A slow reader holds the senders back.
class Output {
 public:
  Output() : writer_([this] { write_gathered(); }) {}
  ~Output() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    gathered_.notify_one();
    writer_.join();
  }

  void line(std::string text) {
    text += '\n';
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [this] { return pending_.size() < kMaxPending; });
    const std::size_t before = pending_.size();
    if (before == 0) {
      pending_.swap(text);  // a large reply (a whole history) is not copied again
    } else {
      pending_.append(text);
    }
    const bool wake = before == 0 || (before < kBatch && pending_.size() >= kBatch);
    lock.unlock();
    if (wake) gathered_.notify_one();
  }

 private:
  static constexpr std::size_t kBatch = 64 << 10;
  static constexpr std::size_t kMaxPending = 4 << 20;
  static constexpr std::chrono::microseconds kGather{100};

  void write_gathered() {
    std::string batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      gathered_.wait(lock, [this] { return !pending_.empty() || closing_; });
      if (pending_.empty()) return;
      gathered_.wait_for(lock, kGather, [this] { return pending_.size() >= kBatch || closing_; });
      batch.swap(pending_);
      lock.unlock();
      taken_.notify_all();
      std::fwrite(batch.data(), 1, batch.size(), stdout);
      std::fflush(stdout);
      batch.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable gathered_, taken_;
  std::string pending_;
  bool closing_ = false;
  std::thread writer_;
};

class LineChannel final : public EventChannel {
 public:
  LineChannel(Output& out, JsonValue number) : out_(out), number_(std::move(number)) {}
  void send(const JsonValue& event) override { out_.line(event_message(number_, event)); }

 private:
  Output& out_;
  JsonValue number_;
};

bool is_valid_id(const JsonValue* id) {
  if (id == nullptr) return false;
  const auto& s = id->storage();
  return std::holds_alternative<std::string>(s) || std::holds_alternative<JsonUnsigned>(s) ||
         std::holds_alternative<JsonNegative>(s) || std::holds_alternative<JsonFloat>(s);
}

void handle_line(const std::string& line, Dispatcher& dispatcher, Output& out) {
  std::optional<JsonValue> request = parse_json(line);
  if (!request || request->as_object() == nullptr) {
    out.line(reply_message(nullptr, fail("Richiesta non valida: serve un oggetto JSON.")));
    return;
  }
  const JsonValue* id = request->find("id");
  JsonValue reply_id = is_valid_id(id) ? *id : JsonValue(nullptr);
  const JsonValue* cmd = request->find("cmd");
  if (cmd == nullptr || cmd->as_string() == nullptr) {
    out.line(reply_message(reply_id, fail("Richiesta non valida: manca «cmd».")));
    return;
  }
  std::shared_ptr<const JsonValue> args;
  if (const JsonValue* a = request->find("args")) args = std::make_shared<JsonValue>(*a);

  ChannelResolver channels = [&out](const JsonValue& v) -> std::shared_ptr<EventChannel> {
    const JsonValue* number = v.find("channel");
    if (number == nullptr || number->as_unsigned() == nullptr) return nullptr;
    return std::make_shared<LineChannel>(out, *number);
  };
  dispatcher.dispatch(*cmd->as_string(), std::move(args), std::move(channels),
                      [&out, reply_id](Reply reply) { out.line(reply_message(reply_id, reply)); });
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
  Output out;

  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line == "\r") continue;
    handle_line(line, dispatcher, out);
  }
  tasks.wait_idle();
  return 0;
}
