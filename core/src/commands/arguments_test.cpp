// Argument binding: bad calls get the sentence naming the first bad argument in declared order,
// and their handlers never run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"

namespace norvex {
namespace {

// Keeps no key at all: set and remove report success without storing anything, so get finds
// nothing even after a set.
class NoCredentials : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string&) override { return std::nullopt; }
  Status set(const std::string&, const std::string&) override { return success(); }
  Status remove(const std::string&) override { return success(); }
};

// Drops every event. The tests only need a channel object that exists, to tell a bound channel
// from a null one.
struct Recorder : EventChannel {
  void send(const JsonValue&) override {}
};

// A channel is written {"channel": N} here, as norvex-bridge writes it.
std::shared_ptr<EventChannel> resolve_channel(const JsonValue& value) {
  // A null return is the resolver's way to refuse a value. The number must be an unsigned JSON
  // number, so both {"channel":"1"} and {"channel":-1} end here and the binder calls the argument
  // not valid.
  const JsonValue* number = value.find("channel");
  if (number == nullptr || number->as_unsigned() == nullptr) return nullptr;
  return std::make_shared<Recorder>();
}

// A null text stays a null pointer, which stands for a call without an argument object. That is
// not the same as the text "null", which would parse into a JSON value.
std::shared_ptr<const JsonValue> json(const char* text) {
  if (text == nullptr) return nullptr;
  std::optional<JsonValue> value = parse_json(text);
  EXPECT_TRUE(value) << text;
  // EXPECT_TRUE records a parse failure but does not stop the test, so a JSON null takes the place
  // of the value that could not be read.
  return std::make_shared<const JsonValue>(value ? std::move(*value) : JsonValue(nullptr));
}

// Sends every case through the real command table in one pass, then checks the sentence, the
// thread that answered and the data directory. Replies are stored by case index because the task
// commands may finish in any order.
TEST(ArgumentBinding, BadCallsNameTheirFirstBadArgumentAndTouchNothing) {
  struct Case {
    const char* command;
    const char* args;  // null: no argument object
    const char* rejection;
  };
  const Case cases[] = {
      {"save_settings", nullptr, "save_settings: manca l'argomento «settings»."},
      {"save_settings", R"({"settings":{"timeout_secs":-1}})",
       "save_settings: l'argomento «settings» non è valido."},
      {"save_categories", R"({"categories":[{"id":"a"}]})",
       "save_categories: l'argomento «categories» non è valido."},
      {"save_categories", R"({"categories":{}})",
       "save_categories: l'argomento «categories» non è valido."},
      {"save_phrases", R"({"phrases":"a"})", "save_phrases: l'argomento «phrases» non è valido."},
      {"delete_history_entry", R"({"id":null})",
       "delete_history_entry: l'argomento «id» non è valido."},
      // An argument object that is not an object holds none of the arguments.
      {"save_history_entry", R"(["category"])",
       "save_history_entry: manca l'argomento «category»."},
      // Taken in declared order: an early bad one is named before a later missing one.
      {"save_draft", R"({"inputText":1,"outputText":"","category":""})",
       "save_draft: l'argomento «inputText» non è valido."},
      {"save_draft", R"({"inputText":"","outputText":"","category":"","provider":5})",
       "save_draft: l'argomento «provider» non è valido."},
      {"export_text_file", R"({"path":"PATH"})", "export_text_file: manca l'argomento «content»."},
      {"cancel_request", R"({"requestId":7})",
       "cancel_request: l'argomento «requestId» non è valido."},
      {"format_text",
       R"({"requestId":"r","providerId":"openai","systemPrompt":"","userText":"","onEvent":{"channel":"1"}})",
       "format_text: l'argomento «onEvent» non è valido."},
      {"format_text", R"({"requestId":"r","providerId":"openai","systemPrompt":"","userText":""})",
       "format_text: manca l'argomento «onEvent»."},
      {"list_models", R"({"providerId":"openai","config":{"enabled":"yes"}})",
       "list_models: l'argomento «config» non è valido."},
      {"list_models", R"({"config":{}})", "list_models: manca l'argomento «providerId»."},
  };
  char tmpl[] = "/tmp/norvex-arguments-XXXXXX";
  // mkdtemp writes the final name over the X characters, so the template has to be a writable
  // array and not a pointer to a literal.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir(tmpl);
  AppState state(dir);
  NoCredentials credentials;
  TaskRunner tasks;
  Dispatcher dispatcher(command_table(), Services{&state, &credentials}, tasks);

  std::mutex mutex;
  // Sized before the first dispatch: the callbacks write to their own slot from several threads,
  // and the vectors must not grow meanwhile.
  std::vector<std::string> replies(std::size(cases));
  std::vector<std::thread::id> threads(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string args = cases[i].args ? cases[i].args : "";
    // The placeholder, four characters long, becomes a file inside the temporary directory. If the
    // export ran in spite of its missing content, its file would show up in the emptiness check
    // below.
    if (auto at = args.find("PATH"); at != std::string::npos) {
      args.replace(at, 4, (dir / "export.md").string());
    }
    dispatcher.dispatch(cases[i].command, json(cases[i].args ? args.c_str() : nullptr),
                        resolve_channel, [&, i](Reply reply) {
                          // The task commands answer from their own threads, possibly at the same
                          // time as each other or as this loop.
                          std::lock_guard lock(mutex);
                          // The "ok " prefix keeps a call that went through from ever matching an
                          // expected rejection, and shows its value in the failure message.
                          replies[i] = reply.ok() ? "ok " + write_json_compact(reply.value())
                                                  : reply.error();
                          threads[i] = std::this_thread::get_id();
                        });
  }
  // Must come before the vectors are read. A task is counted as finished only after its reply
  // callback has returned, so every slot is filled here and no thread still uses the locals
  // captured by reference.
  tasks.wait_idle();

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(replies[i], cases[i].rejection) << cases[i].command << " " << cases[i].args;
    // The engine's commands are bound, and so rejected, on their own thread.
    const bool task = std::string_view(cases[i].command) == "format_text" ||
                      std::string_view(cases[i].command) == "list_models";
    // This dispatcher has no serial worker, so shell commands answer inside dispatch on the test's
    // own thread. Only the two task commands may show another thread id.
    EXPECT_EQ(threads[i] != std::this_thread::get_id(), task) << cases[i].command;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "a rejected call wrote a file";
  std::filesystem::remove_all(dir);
}

// Uses a table of one command with a handler that counts its runs, so that both the order of the
// values and the absence of a run can be seen.
TEST(ArgumentBinding, TheHandlerGetsTheValuesInDeclaredOrderOrDoesNotRun) {
  int runs = 0;
  std::string got;
  // The dispatcher keeps a reference to this table, and the handler keeps references to runs and
  // got, so all three are declared before it.
  const std::vector<Command> table = {command(
      "join", Runs::Shell, takes(arg::text("first"), arg::text("second"), arg::channel("onEvent")),
      [&](Services, std::string first, std::string second,
          std::shared_ptr<EventChannel> channel) -> Reply {
        ++runs;
        got = first + "," + second + (channel ? ",channel" : "");
        return JsonValue(nullptr);
      })};
  AppState state(std::filesystem::temp_directory_path());
  TaskRunner tasks;
  Dispatcher dispatcher(table, Services{&state, nullptr}, tasks);
  std::string rejection;
  // Success is stored as an empty string, which also wipes the sentence of an earlier call.
  auto keep = [&](Reply reply) { rejection = reply.ok() ? "" : reply.error(); };

  // The keys come in another order than declared: "first" is last in the object but still reaches
  // the handler first, giving "a,b,channel". A shell command has answered by the time dispatch
  // returns, so no wait is needed.
  dispatcher.dispatch("join", json(R"({"second":"b","onEvent":{"channel":3},"first":"a"})"),
                      resolve_channel, keep);
  EXPECT_EQ(rejection, "");
  EXPECT_EQ(got, "a,b,channel");

  // Both texts bind and only the last argument fails, since -1 is not unsigned. The count must
  // stay at 1, left by the call above.
  dispatcher.dispatch("join", json(R"({"first":"a","second":"b","onEvent":{"channel":-1}})"),
                      resolve_channel, keep);
  EXPECT_EQ(rejection, "join: l'argomento «onEvent» non è valido.");
  EXPECT_EQ(runs, 1) << "the handler ran with an argument that did not bind";
}

}  // namespace
}  // namespace norvex
