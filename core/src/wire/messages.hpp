// The messages the core sends to a client, written once as compact JSON text:
// {"id":<id>,"ok":<result>} or {"id":<id>,"error":"<message>"}, and {"channel":N,"event":{...}}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "json/json_value.hpp"

namespace norvex {

std::string reply_message(const JsonValue& id, const Reply& reply);
std::string event_message(std::uint64_t channel, const JsonValue& event);
// {"channel":N,"event":{"type":"delta","text":"<text>"}}, written straight from the text.
std::string delta_message(std::uint64_t channel, std::string_view text);

}  // namespace norvex
