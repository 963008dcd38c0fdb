// The local store's commands: settings, categories and phrases, history, export and the
// application information. Each handler reads all its arguments first and runs only when they
// all converted, so a bad argument never touches a file.
#include "commands/command_table.hpp"
#include "store/app_info.hpp"
#include "store/categories.hpp"
#include "store/draft.hpp"
#include "store/history.hpp"
#include "store/settings.hpp"
#include "store/text_export.hpp"

namespace norvex {

namespace {

// For commands without arguments: the argument object, if any, is ignored.
template <class F>
Command no_args(std::string_view name, F handler) {
  return Command{name, Runs::Shell, [handler](CommandCall& call) { return handler(call); }};
}

Reply encoded(Result<JsonValue> result) {
  return result;
}

template <class T>
Reply encoded(Result<T> result) {
  if (!result) return Error{result.error()};
  return encode(*result);
}

template <class T>
Reply encoded(Result<std::vector<T>> result) {
  if (!result) return Error{result.error()};
  return encode_array(*result);
}

AppState& state_of(CommandCall& call) {
  return *call.services.state;
}

CredentialStore& credentials_of(CommandCall& call) {
  return *call.services.credentials;
}

}  // namespace

std::vector<Command> store_commands() {
  return {
      no_args("get_app_info",
              [](CommandCall& call) -> Reply {
                return encode(get_app_info(state_of(call), credentials_of(call)));
              }),
      no_args("load_settings",
              [](CommandCall& call) -> Reply {
                return encode(load_settings(state_of(call), credentials_of(call)));
              }),
      {"save_settings", Runs::Shell,
       [](CommandCall& call) -> Reply {
         Settings settings = call.args.settings("settings");
         if (!call.args.ok()) return call.args.error();
         return encoded(save_settings(state_of(call), credentials_of(call), std::move(settings)));
       }},
      no_args("load_categories",
              [](CommandCall& call) -> Reply { return encoded(load_categories(state_of(call))); }),
      {"save_categories", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::vector<Category> categories = call.args.categories("categories");
         if (!call.args.ok()) return call.args.error();
         return encoded(save_categories(state_of(call), std::move(categories)));
       }},
      no_args("default_categories",
              [](CommandCall&) -> Reply { return encode_array(default_categories()); }),
      no_args("load_phrases",
              [](CommandCall& call) -> Reply { return encoded(load_phrases(state_of(call))); }),
      {"save_phrases", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::vector<Phrase> phrases = call.args.phrases("phrases");
         if (!call.args.ok()) return call.args.error();
         return encoded(save_phrases(state_of(call), std::move(phrases)));
       }},
      no_args("load_history",
              [](CommandCall& call) -> Reply { return load_history(state_of(call)); }),
      {"save_history_entry", Runs::Shell,
       [](CommandCall& call) -> Reply {
         HistoryEntry entry;
         entry.category = call.args.string("category");
         entry.provider = call.args.string("provider");
         entry.model = call.args.string("model");
         entry.input_text = call.args.string("inputText");
         entry.sent_text = call.args.string("sentText");
         entry.output_markdown = call.args.string("outputMarkdown");
         entry.title = call.args.string("title");
         if (!call.args.ok()) return call.args.error();
         return encoded(save_history_entry(state_of(call), std::move(entry)));
       }},
      {"delete_history_entry", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::string id = call.args.string("id");
         if (!call.args.ok()) return call.args.error();
         return encoded(delete_history_entry(state_of(call), id));
       }},
      no_args("clear_history",
              [](CommandCall& call) -> Reply { return encoded(clear_history(state_of(call))); }),
      no_args("load_draft",
              [](CommandCall& call) -> Reply { return encode(load_draft(state_of(call))); }),
      {"save_draft", Runs::Shell,
       [](CommandCall& call) -> Reply {
         Draft draft;
         draft.input_text = call.args.string("inputText");
         draft.output_text = call.args.string("outputText");
         draft.category = call.args.string("category");
         draft.provider = call.args.string("provider");
         if (!call.args.ok()) return call.args.error();
         Status saved = save_draft(state_of(call), std::move(draft));
         if (!saved) return Error{saved.error()};
         return JsonValue(nullptr);
       }},
      {"export_text_file", Runs::Shell,
       [](CommandCall& call) -> Reply {
         std::string path = call.args.string("path");
         std::string content = call.args.string("content");
         if (!call.args.ok()) return call.args.error();
         Status written = export_text_file(path, content);
         if (!written) return Error{written.error()};
         return JsonValue(nullptr);
       }},
  };
}

}  // namespace norvex
