// Where a running command sends its events: a page-created channel, written to by the engine
// and carried to the client by the front end's wire.
#pragma once

#include <string>
#include <string_view>

#include "json/json_value.hpp"

namespace norvex {

// A client-created channel on which a running command sends events. Thread-safe; sending never
// fails as far as the sender is concerned (a channel that cannot deliver drops the event).
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  virtual void send(const JsonValue& event) = 0;
  // The event {"type": "delta", "text": text}, a fragment of a streamed reply. The wire keeps it
  // as text until it writes the message, and may join neighbouring fragments; a channel that
  // does not care gets the event as a value.
  virtual void send_delta(std::string_view text) {
    send(JsonObject{{"type", JsonValue("delta")}, {"text", JsonValue(std::string(text))}});
  }
};

}  // namespace norvex
