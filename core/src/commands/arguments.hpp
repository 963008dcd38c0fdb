// A command's arguments as the command table declares them: each by its key and type. The
// dispatcher takes them out of the call's argument object in the declared order and converts
// them before the handler runs; the first one that is missing or does not convert rejects the
// call with a sentence naming the command and the key, so a handler never sees a bad argument.
// Every argument is required, and keys the table does not declare are ignored.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.hpp"
#include "engine/event_channel.hpp"
#include "json/json_value.hpp"
#include "store/records.hpp"

namespace norvex {

// Turns the JSON form of a channel argument into a channel, or nullptr when it is not one.
using ChannelResolver = std::function<std::shared_ptr<EventChannel>(const JsonValue&)>;

// One declared argument: its key, and its type as T.
template <class T>
struct Arg {
  std::string_view key;
};

// The argument types a command may declare.
namespace arg {
constexpr Arg<std::string> text(std::string_view key) {
  return {key};
}
constexpr Arg<Settings> settings(std::string_view key) {
  return {key};
}
constexpr Arg<ProviderConfig> provider_config(std::string_view key) {
  return {key};
}
constexpr Arg<std::vector<Category>> categories(std::string_view key) {
  return {key};
}
constexpr Arg<std::vector<Phrase>> phrases(std::string_view key) {
  return {key};
}
// An event channel the front end made; its JSON form is the front end's (ChannelResolver).
constexpr Arg<std::shared_ptr<EventChannel>> channel(std::string_view key) {
  return {key};
}
}  // namespace arg

// A command's declared arguments, in the order they are taken.
template <class... T>
using Args = std::tuple<Arg<T>...>;

template <class... T>
constexpr Args<T...> takes(Arg<T>... args) {
  return {args...};
}

// The conversions of the argument types: false when the value is not of the type.
bool convert(const JsonValue& value, const ChannelResolver& channels, std::string& out);
bool convert(const JsonValue& value, const ChannelResolver& channels, Settings& out);
bool convert(const JsonValue& value, const ChannelResolver& channels, ProviderConfig& out);
bool convert(const JsonValue& value, const ChannelResolver& channels, std::vector<Category>& out);
bool convert(const JsonValue& value, const ChannelResolver& channels, std::vector<Phrase>& out);
bool convert(const JsonValue& value, const ChannelResolver& channels,
             std::shared_ptr<EventChannel>& out);

Error missing_argument(std::string_view command, std::string_view key);
Error invalid_argument(std::string_view command, std::string_view key);

// The values of the declared arguments, in their order, or the sentence that rejects the call.
// args may be null (no argument object): then the first declared argument is missing.
template <class... T>
Result<std::tuple<T...>> bind_arguments(std::string_view command, const Args<T...>& declared,
                                        const JsonValue* args, const ChannelResolver& channels) {
  std::tuple<T...> values;
  std::optional<Error> rejection;
  auto take = [&](std::string_view key, auto& out) {
    if (rejection) return;
    const JsonValue* value = args == nullptr ? nullptr : args->find(key);
    if (value == nullptr) {
      rejection = missing_argument(command, key);
    } else if (!convert(*value, channels, out)) {
      rejection = invalid_argument(command, key);
    }
  };
  std::apply(
      [&](const Arg<T>&... each) {
        std::apply([&](T&... out) { (take(each.key, out), ...); }, values);
      },
      declared);
  if (rejection) return std::move(*rejection);
  return values;
}

}  // namespace norvex
