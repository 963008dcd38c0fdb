// The local store's commands: settings, categories and phrases, history, export and the
// application information. The dispatcher binds every declared argument before a handler runs,
// so a bad argument never touches a file.
#include "commands/command_table.hpp"
#include "store/app_info.hpp"
#include "store/categories.hpp"
#include "store/draft.hpp"
#include "store/history.hpp"
#include "store/settings.hpp"
#include "store/text_export.hpp"

namespace norvex {

namespace {

// Turns a store result into a reply: the error passes through unchanged, and a value is written as
// JSON by the encode overload for its type.
template <class T>
Reply encoded(Result<T> result) {
  if (!result) return Error{result.error()};
  return encode(*result);
}

// The more specialised overload, which the compiler picks when the result holds a vector. A Result
// of a vector of Category comes here and answers with an array, while a Result of Settings takes
// the one above.
template <class T>
Reply encoded(Result<std::vector<T>> result) {
  if (!result) return Error{result.error()};
  return encode_array(*result);
}

// For operations with nothing to give back: success answers JSON null, and failure answers the
// status's own error.
Reply null_or_error(const Status& status) {
  if (!status) return Error{status.error()};
  return JsonValue(nullptr);
}

}  // namespace

// Each handler gets its values by position, so its parameters must keep the order given to takes;
// most are plain strings, and the compiler would not notice two of them swapped. The application
// information and the settings handlers dereference both service pointers, so state and
// credentials must be set before those commands are dispatched.
std::vector<Command> store_commands() {
  using arg::text;
  // Every entry here is a shell command. Calls are therefore handled one after another in arrival
  // order, and a load that follows a save starts only when the save has finished. A task entry
  // would lose that order.
  return {
      command("get_app_info", Runs::Shell,
              [](Services s) -> Reply { return encode(get_app_info(*s.state, *s.credentials)); }),
      command("load_settings", Runs::Shell,
              [](Services s) -> Reply { return encode(load_settings(*s.state, *s.credentials)); }),
      command("save_settings", Runs::Shell, takes(arg::settings("settings")),
              [](Services s, Settings settings) -> Reply {
                // The reply carries the settings that save_settings returns, not the ones
                // received, so the client should take its values from the answer. Categories and
                // phrases work the same way.
                return encoded(save_settings(*s.state, *s.credentials, std::move(settings)));
              }),
      command("load_categories", Runs::Shell,
              [](Services s) -> Reply { return encoded(load_categories(*s.state)); }),
      command("save_categories", Runs::Shell, takes(arg::categories("categories")),
              [](Services s, std::vector<Category> categories) -> Reply {
                return encoded(save_categories(*s.state, std::move(categories)));
              }),
      command("default_categories", Runs::Shell,
              [](Services) -> Reply { return encode_array(default_categories()); }),
      command("load_phrases", Runs::Shell,
              [](Services s) -> Reply { return encoded(load_phrases(*s.state)); }),
      command("save_phrases", Runs::Shell, takes(arg::phrases("phrases")),
              [](Services s, std::vector<Phrase> phrases) -> Reply {
                return encoded(save_phrases(*s.state, std::move(phrases)));
              }),
      command("load_history", Runs::Shell,
              [](Services s) -> Reply { return load_history(*s.state, s.history_replies); }),
      command("save_history_entry", Runs::Shell,
              takes(text("category"), text("provider"), text("model"), text("inputText"),
                    text("sentText"), text("outputMarkdown"), text("title")),
              [](Services s, std::string category, std::string provider, std::string model,
                 std::string input_text, std::string sent_text, std::string output_markdown,
                 std::string title) -> Reply {
                // Designated initialisers must follow the order in which the fields are declared,
                // so moving a field in HistoryEntry means moving it here too. Naming each field
                // also keeps seven strings of the same type from landing in the wrong place.
                HistoryEntry entry{.id = {},  // the store gives the id and the time
                                   .created_at = {},
                                   .category = std::move(category),
                                   .provider = std::move(provider),
                                   .model = std::move(model),
                                   .input_text = std::move(input_text),
                                   .sent_text = std::move(sent_text),
                                   .output_markdown = std::move(output_markdown),
                                   .title = std::move(title)};
                // The history functions already return a reply, so nothing is encoded here.
                // history_replies is the choice the dispatcher copied into the services for this
                // one call, so two clients can be answered differently through the same table.
                return save_history_entry(*s.state, std::move(entry), s.history_replies);
              }),
      command("delete_history_entry", Runs::Shell, takes(text("id")),
              [](Services s, std::string id) -> Reply {
                // The id is only known to be a string at this point; whether it names an entry is
                // for the store to settle.
                return delete_history_entry(*s.state, id, s.history_replies);
              }),
      command("clear_history", Runs::Shell,
              [](Services s) -> Reply { return clear_history(*s.state, s.history_replies); }),
      command("load_draft", Runs::Shell,
              [](Services s) -> Reply { return encode(load_draft(*s.state)); }),
      command("save_draft", Runs::Shell,
              takes(text("inputText"), text("outputText"), text("category"), text("provider")),
              [](Services s, std::string input_text, std::string output_text, std::string category,
                 std::string provider) -> Reply {
                // All four texts are required, even when empty: a call that leaves out "provider"
                // is rejected before this runs, so a draft is never saved with only some of its
                // fields supplied.
                Draft draft{.input_text = std::move(input_text),
                            .output_text = std::move(output_text),
                            .category = std::move(category),
                            .provider = std::move(provider)};
                // The client gets null and not the draft, so it has to keep its own copy or ask
                // for it with load_draft.
                return null_or_error(save_draft(*s.state, std::move(draft)));
              }),
      command("export_text_file", Runs::Shell, takes(text("path"), text("content")),
              [](Services, std::string path, std::string content) -> Reply {
                // Takes no services: the file goes to the path given in the call, not to one
                // derived from the application's state.
                return null_or_error(export_text_file(path, content));
              }),
  };
}

}  // namespace norvex
