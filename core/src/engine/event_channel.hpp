// Where a running command sends its events: a page-created channel, written to by the engine
// and carried to the page by the front end.
#pragma once

#include "json/json_value.hpp"

namespace norvex {

// A page-created channel on which a running command sends events. Thread-safe; sending never
// fails as far as the sender is concerned (a channel that cannot deliver drops the event).
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  virtual void send(const JsonValue& event) = 0;
};

}  // namespace norvex
