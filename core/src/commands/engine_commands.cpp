// The AI engine's commands: the catalog, formatting with cancellation, model listing. The
// dispatcher binds every declared argument before a handler runs.
#include "commands/command_table.hpp"
#include "engine/catalog.hpp"
#include "engine/format.hpp"
#include "engine/models.hpp"

namespace norvex {

// The values reach each handler by position, so its parameters must follow the order given to
// takes. Two texts swapped in only one of the two places would still compile.
std::vector<Command> engine_commands() {
  using arg::text;
  return {
      command("get_catalog", Runs::Shell, [](Services) -> Reply { return catalog_json(); }),
      command(
          "format_text", Runs::Task,
          takes(text("requestId"), text("providerId"), text("systemPrompt"), text("userText"),
                arg::channel("onEvent")),
          [](Services s, std::string request_id, std::string provider_id, std::string system_prompt,
             std::string user_text, std::shared_ptr<EventChannel> on_event) -> Reply {
            FormatJob job{std::move(request_id), std::move(provider_id), std::move(system_prompt),
                          std::move(user_text)};
            // Holds its task thread until the run ends. The channel goes along to format_text, and
            // the text it returns becomes the reply.
            Result<std::string> text = format_text(*s.state, s.credentials, job, on_event);
            if (!text) return Error{text.error()};
            return JsonValue(std::move(*text));
          }),
      command("cancel_request", Runs::Shell, takes(text("requestId")),
              [](Services s, std::string request_id) -> Reply {
                // Runs as a shell command, so it can be taken up while format_text is busy on its
                // own thread. The reply is null whether or not the id matched a run.
                s.state->requests.cancel(request_id);
                return JsonValue(nullptr);
              }),
      command("list_models", Runs::Task, takes(text("providerId"), arg::provider_config("config")),
              [](Services, std::string provider_id, ProviderConfig config) -> Reply {
                // Works from the configuration in the call and uses neither the stored state nor
                // the credentials.
                Result<std::vector<std::string>> ids = list_models(provider_id, config);
                if (!ids) return Error{ids.error()};
                JsonArray list;
                for (std::string& id : *ids) list.emplace_back(std::move(id));
                return JsonValue(std::move(list));
              }),
  };
}

}  // namespace norvex
