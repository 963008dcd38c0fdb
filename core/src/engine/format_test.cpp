// format_text and list_models against the scripted server, where the bridge cannot look: the
// request registry after every outcome, a cancellation raised before the request goes out, and
// the listing's time limit (given here shorter than the command's 30 seconds).
#include "engine/format.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "engine/models.hpp"
#include "engine/testing/scripted_server.hpp"

namespace norvex {
namespace {

using nlohmann::json;

// A keyring held in memory, so the tests do not touch the one of the machine. The map is public
// for tests to fill directly.
class MemoryCredentials final : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& id) override {
    auto it = keys.find(id);
    return it == keys.end() ? std::nullopt : std::optional(it->second);
  }
  Status set(const std::string& id, const std::string& secret) override {
    keys[id] = secret;
    return success();
  }
  Status remove(const std::string& id) override {
    keys.erase(id);
    return success();
  }
  std::map<std::string, std::string> keys;
};

// Counts events and ignores their content. send_delta is not overridden, so fragments arrive
// through send and are counted too.
class CollectingChannel final : public EventChannel {
 public:
  void send(const JsonValue&) override { ++events; }
  // Atomic because the run sends from a worker thread while the test thread polls the count.
  std::atomic<int> events = 0;
};

class FormatRun : public ::testing::Test {
 protected:
  // One server serves the whole suite; each scenario has its own id and base address, which keeps
  // the recorded requests of the tests apart.
  static void SetUpTestSuite() { server_ = std::make_unique<testing::ScriptedServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // A proxy set in the environment could catch the requests meant for the local server.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      unsetenv(v);
    }
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/norvex-format-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    state_ = std::make_unique<AppState>(dir);
  }
  void TearDown() override { std::filesystem::remove_all(state_->data_dir); }

  // Stores settings with one provider pointed at a scenario; its key comes from the keyring.
  void configure(const std::string& provider, const json& scenario,
                 const std::string& model = "m") {
    std::string id = server_->add(scenario);
    json settings = {
        {"timeout_secs", 10},
        {"providers", {{provider, {{"base_url", server_->base(id)}, {"model", model}}}}}};
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // run reads it.
    std::ofstream(state_->data_dir / "settings.json") << settings.dump();
    // The file holds no key, so a request that carries this one proves that the credential store
    // was asked.
    credentials_.keys[provider] = "key-from-the-keyring";
    scenario_ = id;
  }

  Result<std::string> run(const std::string& provider, const std::string& request_id = "r") {
    return format_text(*state_, &credentials_, {request_id, provider, "s", "u"}, channel_);
  }

  static inline std::unique_ptr<testing::ScriptedServer> server_;
  std::unique_ptr<AppState> state_;
  MemoryCredentials credentials_;
  std::shared_ptr<CollectingChannel> channel_ = std::make_shared<CollectingChannel>();
  std::string scenario_;
};

// Goes through a success and five kinds of failure, since an entry left behind by any of them
// would stay in the registry after its run.
TEST_F(FormatRun, TheRegistryIsEmptyAfterEveryOutcome) {
  const struct {
    const char* name;
    const char* provider;
    json scenario;
    const char* expected;  // the reply's beginning
  } cases[] = {
      {"success", "openai", {{"play", "openai"}, {"fragments", {"ok"}}}, "ok"},
      {"status error",
       "anthropic",
       {{"status", 500}, {"body", "x"}},
       "Anthropic Claude ha risposto"},
      {"stream error",
       "gemini",
       {{"events", {"data: {\"error\":{\"message\":\"no\"}}\n"}}},
       "Google Gemini: no"},
      {"empty reply",
       "mistral",
       {{"play", "openai"}, {"fragments", {" "}}},
       "Mistral AI ha restituito"},
      {"broken transfer",
       "groq",
       {{"play", "openai"}, {"fragments", {"a"}}, {"resetAfter", 1}, {"pieceDelayMs", 20}},
       "Errore di rete verso Groq"},
      {"missing model", "custom", {{"play", "openai"}}, "Manca il nome del modello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty model name makes the request builder fail. This case comes last, so scenario_ still
    // points at it for the check after the loop.
    configure(c.provider, c.scenario, std::string(c.name) == "missing model" ? "" : "m");
    Result<std::string> reply = run(c.provider);
    // Reply and error are folded into one text, so the table needs a single column for both.
    const std::string& text = reply ? reply.value() : reply.error();
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // the beginning.
    EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
    // Checked inside the loop, so a leftover entry is blamed on the case that caused it.
    EXPECT_EQ(state_->requests.size(), 0u);
  }
  EXPECT_EQ(server_->requests(scenario_).size(), 0u) << "the build failed before sending";
  // The key came from the credential store, since the file has none.
  configure("openai", {{"play", "openai"}, {"fragments", {"ok"}}});
  ASSERT_TRUE(run("openai"));
  auto headers = server_->requests(scenario_).at(0).at("headers");
  EXPECT_NE(headers.dump().find("Bearer key-from-the-keyring"), std::string::npos);
}

TEST_F(FormatRun, ACancelledRunLeavesTheRegistryEmpty) {
  // The server falls silent after both fragments, which keeps the run open so that the
  // cancellation is what ends it, well before the 10-second limit.
  configure("openai", {{"play", "openai"}, {"fragments", {"a", "b"}}, {"silenceAfter", 2}});
  std::optional<Result<std::string>> reply;
  // The result is written by the worker and read after the join, so it needs no lock of its own.
  std::thread worker([&] { reply.emplace(run("openai", "to-cancel")); });
  while (channel_->events == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // An event has arrived by now, so the run is past its registration and still waiting for data.
  EXPECT_EQ(state_->requests.size(), 1u);
  state_->requests.cancel("to-cancel");
  worker.join();
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error(), "__cancelled__");
  EXPECT_EQ(state_->requests.size(), 0u);
}

// Calls run_format_request directly, because format_text creates its signal itself and leaves no
// moment to raise it beforehand.
TEST_F(FormatRun, ACancellationRaisedBeforeTheRequestGoesOutEndsItAtItsFirstWait) {
  std::string id = server_->add({{"play", "openai"}, {"fragments", {"never"}}});
  ProviderConfig config;
  config.base_url = server_->base(id);
  config.model = "m";
  auto cancel = std::make_shared<CancelSignal>();
  cancel->raise();
  // Nothing is expected to reach the sink, so it discards what it gets.
  struct : StreamSink {
    void warning(std::string_view) override {}
    void fragment(std::string_view) override {}
  } sink;
  Result<std::string> reply =
      run_format_request(*find_provider("custom"), config, 10, cancel, "s", "u", sink);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "__cancelled__");
  // Gives a request sent by mistake the time to reach the server; counting at once could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server_->requests(id).size(), 0u);

  // A build failure still wins over the pending notice.
  config.model = "";
  // The same raised signal is used again; the build comes before the first wait, so its error is
  // the one returned.
  Result<std::string> failed =
      run_format_request(*find_provider("custom"), config, 10, cancel, "s", "u", sink);
  EXPECT_EQ(failed.error().rfind("Manca il nome del modello", 0), 0u);
}

TEST_F(FormatRun, TheListingGivesUpWhenNoResponseHeadComes) {
  // The server takes the request but sends no response head, so the listing can end only by its
  // limit.
  std::string id = server_->add({{"noHead", true}});
  ProviderConfig config;
  config.base_url = server_->base(id);
  auto reply = list_models("custom", config, std::chrono::milliseconds(300));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Timeout durante la richiesta dell'elenco modelli.");
  // The second address points at the server's silent port instead of a scenario, and must give the
  // same sentence.
  config.base_url = "http://127.0.0.1:" + std::to_string(server_->silent_port());
  reply = list_models("custom", config, std::chrono::milliseconds(300));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Timeout durante la richiesta dell'elenco modelli.");
}

// The listing's reply, or nothing when it has not come within `wait` (the listing then goes on
// on its own thread until the scripted server stops).
std::optional<Result<std::vector<std::string>>> listing_within(std::chrono::seconds wait,
                                                               ProviderConfig config,
                                                               std::chrono::milliseconds limit) {
  // Shared between this function and the thread, because after an early return the thread still
  // has to set its value somewhere valid.
  auto reply = std::make_shared<std::promise<Result<std::vector<std::string>>>>();
  auto done = reply->get_future();
  // The arguments are captured by copy, since the detached thread can outlive this call. A future
  // taken from a promise does not block when destroyed, so the early return does not hang.
  std::thread([reply, config, limit] {
    reply->set_value(list_models("custom", config, limit));
  }).detach();
  if (done.wait_for(wait) != std::future_status::ready) return std::nullopt;
  return done.get();
}

TEST_F(FormatRun, TheListingBodyEndsAfterASilenceButNotWhileItKeepsMoving) {
  using namespace std::chrono_literals;
  ProviderConfig config;
  // The body stops after its first piece, in the middle of the JSON, so the head is in time and
  // the silence falls within the body.
  config.base_url = server_->base(
      server_->add({{"events", {"{\"data\":[{\"id\":", "\"mai\"}]}"}}, {"silenceAfter", 1}}));
  // Two time limits are at work: the listing should give up after 1 second of silence, and the 10
  // seconds only keep a hanging listing from blocking the whole suite.
  auto silent = listing_within(10s, config, 1s);
  // The outer optional says whether the listing returned at all, the inner result whether it
  // failed, as it should here.
  ASSERT_TRUE(silent) << "the listing still waits for a body that went silent";
  ASSERT_FALSE(*silent);
  EXPECT_EQ(silent->error(), "Timeout durante la richiesta dell'elenco modelli.");

  // Five pieces 400 ms apart: the body takes twice the limit, but no silence reaches it.
  config.base_url = server_->base(server_->add(
      {{"events", {"{\"data\":[", "{\"id\":\"a\"},", "{\"id\":\"b\"},", "{\"id\":\"c\"}", "]}"}},
       {"pieceDelayMs", 400}}));
  auto slow = listing_within(10s, config, 1s);
  ASSERT_TRUE(slow);
  ASSERT_TRUE(*slow) << slow->error();
  // The pieces cut the JSON at arbitrary places, so the three ids in order show that the body was
  // put together before it was read.
  EXPECT_EQ(slow->value(), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace norvex
