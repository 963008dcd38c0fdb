// One entry of the command table: a command's name, where it runs, the arguments it takes and
// its handler. The handler is called with the services and the arguments' values, typed and in
// the declared order, only once they have all been bound (commands/arguments.hpp):
//
//   command("delete_history_entry", Runs::Shell, takes(arg::text("id")),
//           [](Services services, std::string id) -> Reply { ... })
#pragma once

#include <functional>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/result.hpp"
#include "commands/arguments.hpp"
#include "json/json_value.hpp"
#include "os/credential_store.hpp"
#include "store/history.hpp"
#include "store/store.hpp"

namespace norvex {

using Reply = Result<JsonValue>;
using ReplyFn = std::function<void(Reply)>;

// What the handlers may use besides their arguments, and how the calling client takes the
// history's replies (the dispatcher sets that per call).
struct Services {
  AppState* state = nullptr;
  CredentialStore* credentials = nullptr;
  HistoryReplies history_replies = HistoryReplies::WholeList;
};

// Shell commands run one at a time in arrival order; task commands on threads of their own.
enum class Runs { Shell, Task };

// A call whose arguments are bound: what is left is to run the handler.
using BoundCall = std::function<Reply(Services)>;

struct Command {
  std::string_view name;
  Runs runs;
  // The call bound to the values of its declared arguments, or the sentence that rejects it.
  std::function<Result<BoundCall>(const JsonValue* args, const ChannelResolver& channels)> bind;
};

template <class... T, class Handler>
Command command(std::string_view name, Runs runs, Args<T...> declared, Handler handler) {
  auto bind = [name, declared, handler](const JsonValue* args,
                                        const ChannelResolver& channels) -> Result<BoundCall> {
    Result<std::tuple<T...>> values = bind_arguments(name, declared, args, channels);
    if (!values) return Error{values.error()};
    return BoundCall([handler, values = std::move(*values)](Services services) mutable -> Reply {
      return std::apply([&](T&... value) { return handler(services, std::move(value)...); },
                        values);
    });
  };
  return Command{name, runs, std::move(bind)};
}

// A command without arguments: whatever argument object the call has is ignored.
template <class Handler>
Command command(std::string_view name, Runs runs, Handler handler) {
  return command(name, runs, takes(), std::move(handler));
}

}  // namespace norvex
