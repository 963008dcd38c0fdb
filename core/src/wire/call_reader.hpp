// Reads one call from a client and routes it to the command dispatcher or to a native service;
// every answer, and every event of the channels a call names, goes through the outbox. Both
// front ends read calls here; what their clients write differently is their CallDialect.
//
// One JSON object per call:
//   {"id": N, "cmd": "<command>", "args": {...}}      a command of the table
//   {"id": N, "native": "<service>", "args": {...}}  a native service (dialog.ask, ...), when
//                                                    the front end offers any
// The page adds "page": P beside "id", a number drawn for each load of it: when the calls start
// naming another page, the one before is gone (its web process died and it was loaded again), and
// nothing meant for it may reach the new one, whatever ids the two share. So the outbox drops what
// is still queued or still to come for it, its runs (format_text) are cancelled, and a run of it
// that had not started yet is refused.
// An event channel inside args is {"<channel key>": M}, M an unsigned integer. A client that keeps
// the history it was given (the page's store) adds "historyReplies": "versioned" beside "cmd": the
// history commands then answer as store/history.hpp's HistoryReplies::Versioned says, with a
// change where they can. Without it they answer the whole list.
// To the client (through the outbox): {"id": N, "ok": ...}, {"id": N, "error": "..."},
// {"channel": M, "event": {...}}.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "wire/outbox.hpp"

namespace norvex {

// The native services offered beside the command table, by name. Handlers run on the main
// thread and answer once, at once or later (a dialog answers when it closes).
class NativeServices {
 public:
  using Handler = std::function<void(const JsonValue& args, ReplyFn reply)>;

  void add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }
  // False when no service has that name.
  bool call(const std::string& name, const JsonValue& args, ReplyFn reply) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// What differs between the clients of the two front ends.
struct CallDialect {
  enum class Ids {
    // The page numbers its calls with unsigned integers and writes the id first, then its
    // "page". A message without an id cannot be answered and is dropped; text the strict reader
    // refuses is still answered when it starts with {"id":N, (or {"id":N,"page":P,).
    Page,
    // A JSON Lines client may use any number or string, echoed as written; a line without a
    // usable one, or that is not a JSON object, is answered with the id null. It is never
    // loaded again: "page" means nothing here.
    AnyScalar,
  };
  std::string_view channel_key;
  Ids ids;
};

// The window's page: channels written {"__norvexChannel": M}.
inline constexpr CallDialect kPageCalls{"__norvexChannel", CallDialect::Ids::Page};
// norvex-bridge's lines: channels written {"channel": M}.
inline constexpr CallDialect kLineCalls{"channel", CallDialect::Ids::AnyScalar};

class CallReader {
 public:
  // natives may be null: the front end offers none, and "native" means nothing to it.
  CallReader(std::shared_ptr<Outbox> outbox, CallDialect dialect,
             const NativeServices* natives = nullptr);

  // From the set-up step on, commands are served by this dispatcher; before it they are refused.
  void attach(Dispatcher& dispatcher) { dispatcher_ = &dispatcher; }

  // One call from the client.
  void receive(std::string_view text);

 private:
  struct Runs;

  std::optional<JsonValue> reply_id(const JsonValue& message) const;
  void refuse_unreadable(std::string_view text);
  ChannelResolver channels(std::optional<std::string> request_id = std::nullopt) const;
  static void cancel_run(Dispatcher& dispatcher, std::string request_id);
  void follow_page(std::uint64_t page);
  void cancel_runs_of_gone_page();

  std::shared_ptr<Outbox> outbox_;
  CallDialect dialect_;
  const NativeServices* natives_;
  Dispatcher* dispatcher_ = nullptr;
  // The page that calls now, and its load (main thread only).
  std::optional<std::uint64_t> page_;
  Outbox::Load load_ = 0;
  std::shared_ptr<Runs> runs_;
};

// Reads an optional string member of a native service's arguments.
std::optional<std::string> string_arg(const JsonValue& args, std::string_view key);

}  // namespace norvex
