// The AI engine's commands: the catalog, formatting with cancellation, model listing. Each
// handler reads all its arguments first and runs only when they all converted.
#include "commands/command_table.hpp"
#include "engine/catalog.hpp"
#include "engine/format.hpp"
#include "engine/models.hpp"

namespace norvex {

namespace {

// For commands without arguments: the argument object, if any, is ignored.
template <class F>
Command no_args(std::string_view name, F handler) {
  return Command{name, Runs::Shell, [handler](CommandCall& call) { return handler(call); }};
}

}  // namespace

std::vector<Command> engine_commands() {
  return {
      no_args("get_catalog", [](CommandCall&) -> Reply { return catalog_json(); }),
      {"format_text", Runs::Task,
       [](CommandCall& call) -> Reply {
         std::string request_id = call.args.string("requestId");
         std::string provider_id = call.args.string("providerId");
         std::string system_prompt = call.args.string("systemPrompt");
         std::string user_text = call.args.string("userText");
         std::shared_ptr<EventChannel> on_event = call.args.channel("onEvent");
         if (!call.args.ok()) return call.args.error();
         FormatJob job{std::move(request_id), std::move(provider_id), std::move(system_prompt),
                       std::move(user_text)};
         Result<std::string> text =
             format_text(*call.services.state, call.services.credentials, job, on_event);
         if (!text) return Error{text.error()};
         return JsonValue(std::move(*text));
       }},
      {"cancel_request", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::string request_id = call.args.string("requestId");
         if (!call.args.ok()) return call.args.error();
         call.services.state->requests.cancel(request_id);
         return JsonValue(nullptr);
       }},
      {"list_models", Runs::Task,
       [](CommandCall& call) -> Reply {
         std::string provider_id = call.args.string("providerId");
         ProviderConfig config = call.args.provider_config("config");
         if (!call.args.ok()) return call.args.error();
         Result<std::vector<std::string>> ids = list_models(provider_id, config);
         if (!ids) return Error{ids.error()};
         JsonArray list;
         for (std::string& id : *ids) list.emplace_back(std::move(id));
         return JsonValue(std::move(list));
       }},

  };
}

}  // namespace norvex
