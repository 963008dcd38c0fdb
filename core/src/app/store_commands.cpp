// The local store's commands: settings, categories and phrases, history, export and the
// application information. Each handler reads all its arguments first and runs only when they
// all converted.
#include "app/command_table.hpp"
#include "lib/settings.hpp"

namespace norvex {

namespace {

// For commands without arguments: the argument object, if any, is ignored.
template <class F>
Command no_args(std::string_view name, F handler) {
  // The handler is captured by value because the Command outlives this call, and the parameter is
  // gone by the time the command runs.
  return Command{name, Runs::Shell, [handler](CommandCall& call) { return handler(call); }};
}

}  // namespace

// Builds a new list on each call. An entry made with no_args never looks at call.args; the brace
// entries all read their arguments, test call.args.ok() and only then act.
std::vector<Command> store_commands() {
  return {
      no_args("get_app_info", [](CommandCall&) { return not_available("get_app_info"); }),
      no_args("load_settings",
              [](CommandCall& call) -> Reply {
                // Both service pointers are dereferenced unchecked, so state and credentials must
                // be set before this command can run.
                return encode(load_settings(*call.services.state, *call.services.credentials));
              }),
      {"save_settings", Runs::Shell,
       [](CommandCall& call) -> Reply {
         Settings settings = call.args.settings("settings");
         // Must stay ahead of save_settings: a failed conversion still leaves some Settings value
         // in the local, and that value would otherwise be stored.
         if (!call.args.ok()) return call.args.error();
         // The settings are moved away here, so only the returned copy may be used below.
         Result<Settings> saved =
             save_settings(*call.services.state, *call.services.credentials, std::move(settings));
         if (!saved) return Error{saved.error()};
         // Replies with what save_settings returned rather than what the caller sent, so any
         // change made while saving reaches the caller.
         return encode(*saved);
       }},
      no_args("load_categories", [](CommandCall&) { return not_available("load_categories"); }),
      {"save_categories", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::vector<Category> categories = call.args.categories("categories");
         // A malformed list is answered with the argument error, ahead of the not_available reply.
         if (!call.args.ok()) return call.args.error();
         return not_available("save_categories");
       }},
      no_args("default_categories",
              [](CommandCall&) { return not_available("default_categories"); }),
      no_args("load_phrases", [](CommandCall&) { return not_available("load_phrases"); }),
      {"save_phrases", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::vector<Phrase> phrases = call.args.phrases("phrases");
         if (!call.args.ok()) return call.args.error();
         return not_available("save_phrases");
       }},
      no_args("load_history", [](CommandCall&) { return not_available("load_history"); }),
      {"save_history_entry", Runs::Shell,
       [](CommandCall& call) -> Reply {
         HistoryEntry entry;
         entry.category = call.args.string("category");
         entry.provider = call.args.string("provider");
         entry.model = call.args.string("model");
         // The argument keys are camelCase while the fields are snake_case: inputText fills
         // input_text. Renaming a field must leave its key alone.
         entry.input_text = call.args.string("inputText");
         entry.sent_text = call.args.string("sentText");
         entry.output_markdown = call.args.string("outputMarkdown");
         entry.title = call.args.string("title");
         // One test covers all seven reads, so it has to follow the last of them; entry counts as
         // complete only past this point.
         if (!call.args.ok()) return call.args.error();
         return not_available("save_history_entry");
       }},
      {"delete_history_entry", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::string id = call.args.string("id");
         if (!call.args.ok()) return call.args.error();
         return not_available("delete_history_entry");
       }},
      no_args("clear_history", [](CommandCall&) { return not_available("clear_history"); }),
      {"export_text_file", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::string path = call.args.string("path");
         std::string content = call.args.string("content");
         // Covers both path and content, so a call with only one of them good is rejected as a
         // whole.
         if (!call.args.ok()) return call.args.error();
         return not_available("export_text_file");
       }},
  };
}

}  // namespace norvex
