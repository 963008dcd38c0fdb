// The core side of the page's bridge: reads one message from the page and routes it to the
// command dispatcher or to a native service; every answer goes through the outbox.
//
// Page to core, one JSON object per message:
//   {"id": N, "cmd": "<command>", "args": {...}}      a command of the table
//   {"id": N, "native": "<service>", "args": {...}}  a native service (dialog.ask, ...)
// An event channel inside args is written {"__norvexChannel": M}.
// Core to page (through the outbox): {"id": N, "ok": ...}, {"id": N, "error": "..."},
// {"channel": M, "event": {...}}.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "wire/outbox.hpp"

namespace norvex {

// The native services offered to the page beside the command table, by name. Handlers run on
// the main thread and answer once, at once or later (a dialog answers when it closes).
class NativeServices {
 public:
  using Handler = std::function<void(const JsonValue& args, ReplyFn reply)>;

  void add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }
  // False when no service has that name.
  bool call(const std::string& name, const JsonValue& args, ReplyFn reply) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

class PageBridge {
 public:
  PageBridge(std::shared_ptr<Outbox> outbox, const NativeServices& natives)
      : outbox_(std::move(outbox)), natives_(natives) {}

  // From the set-up step on, commands are served by this dispatcher.
  void attach(Dispatcher& dispatcher) { dispatcher_ = &dispatcher; }

  // One message from the page. A message that is not an object with an unsigned integer "id"
  // cannot be answered and is dropped.
  void receive(std::string_view text);

 private:
  std::shared_ptr<Outbox> outbox_;
  const NativeServices& natives_;
  Dispatcher* dispatcher_ = nullptr;
};

// Reads an optional string member of a native service's arguments.
std::optional<std::string> string_arg(const JsonValue& args, std::string_view key);

}  // namespace norvex
