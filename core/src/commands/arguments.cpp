/*
 * Converts the JSON value of one command argument into the C++ type the command declared, with one
 * convert overload per type. Records go through their decoders and assign, strings are copied, and
 * channels are left to the caller's resolver. Each overload reports only success or failure; the
 * two functions at the end word the rejection for the user.
 */
#include "commands/arguments.hpp"

namespace norvex {

namespace {

template <class T>
bool assign(std::optional<T> decoded, T& out) {
  // out is left untouched on failure, so a caller must go by the returned flag and not by its
  // contents.
  if (!decoded) return false;
  out = std::move(*decoded);
  return true;
}

}  // namespace

bool convert(const JsonValue& value, const ChannelResolver&, std::string& out) {
  const std::string* text = value.as_string();
  if (text == nullptr) return false;
  out = *text;
  return true;
}

bool convert(const JsonValue& value, const ChannelResolver&, Settings& out) {
  return assign(decode_settings(value), out);
}

bool convert(const JsonValue& value, const ChannelResolver&, ProviderConfig& out) {
  return assign(decode_provider_config(value), out);
}

bool convert(const JsonValue& value, const ChannelResolver&, std::vector<Category>& out) {
  return assign(decode_array(value, decode_category), out);
}

bool convert(const JsonValue& value, const ChannelResolver&, std::vector<Phrase>& out) {
  return assign(decode_array(value, decode_phrase), out);
}

bool convert(const JsonValue& value, const ChannelResolver& channels,
             std::shared_ptr<EventChannel>& out) {
  // An empty resolver is allowed and makes every channel argument invalid, where calling it would
  // throw std::bad_function_call.
  out = channels ? channels(value) : nullptr;
  return out != nullptr;
}

Error missing_argument(std::string_view command, std::string_view key) {
  return fail(std::string(command) + ": manca l'argomento «" + std::string(key) + "».");
}

Error invalid_argument(std::string_view command, std::string_view key) {
  return fail(std::string(command) + ": l'argomento «" + std::string(key) + "» non è valido.");
}

}  // namespace norvex
