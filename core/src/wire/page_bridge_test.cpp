// The page bridge without a window: messages in, batches out, as the main loop would drain them.
#include "wire/page_bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "store/store.hpp"

namespace norvex {
namespace {

// Counts the drains the outbox asks for, and takes batches the way the main loop does.
struct Loop {
  std::mutex mutex;
  std::condition_variable woken;
  int scheduled = 0;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>([this] {
    std::lock_guard lock(mutex);
    ++scheduled;
    woken.notify_all();
  });

  // Drains until `count` messages have arrived; returns them in order and how many drains it took.
  std::vector<JsonValue> collect(size_t count, int* drains = nullptr) {
    std::vector<JsonValue> out;
    int taken = 0;
    while (out.size() < count) {
      {
        std::unique_lock lock(mutex);
        if (!woken.wait_for(lock, std::chrono::seconds(10), [&] { return scheduled > taken; }))
          break;
      }
      ++taken;
      for (const std::string& m : outbox->take()) out.push_back(*parse_json(m));
    }
    if (drains != nullptr) *drains = taken;
    return out;
  }
};

// A task command that streams `count` events from its worker thread, then answers.
std::vector<Command> streaming_table() {
  return {{"stream", Runs::Task,
           [](CommandCall& call) -> Reply {
             std::shared_ptr<EventChannel> channel = call.args.channel("onEvent");
             if (!call.args.ok()) return call.args.error();
             for (std::uint64_t i = 0; i < 2000; ++i) {
               channel->send(JsonValue(JsonObject{{"n", JsonValue(i)}}));
             }
             return JsonValue("done");
           }},
          {"echo", Runs::Shell, [](CommandCall& call) -> Reply {
             std::string text = call.args.string("text");
             if (!call.args.ok()) return call.args.error();
             return JsonValue(text);
           }}};
}

struct Fixture : ::testing::Test {
  Loop loop;
  NativeServices natives;
  std::vector<Command> table = streaming_table();
  TaskRunner tasks;
  AppState state{std::filesystem::temp_directory_path()};
  Dispatcher dispatcher{table, Services{&state, nullptr}, tasks};
  PageBridge bridge{loop.outbox, natives};
  void SetUp() override { bridge.attach(dispatcher); }
  void TearDown() override { tasks.wait_idle(); }
};

TEST_F(Fixture, StreamedEventsArriveInOrderBeforeTheReplyOneDrainPerBatch) {
  bridge.receive(R"({"id":7,"cmd":"stream","args":{"onEvent":{"__norvexChannel":3}}})");
  int drains = 0;
  std::vector<JsonValue> got = loop.collect(2001, &drains);
  ASSERT_EQ(got.size(), 2001u);
  for (std::uint64_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(got[i].find("channel")->as_unsigned()->value, 3u);
    ASSERT_EQ(got[i].find("event")->find("n")->as_unsigned()->value, i) << "event " << i;
  }
  EXPECT_EQ(got[2000].find("id")->as_unsigned()->value, 7u);
  EXPECT_EQ(*got[2000].find("ok")->as_string(), "done");
  // The main loop is asked for one drain per batch, not one per message.
  EXPECT_EQ(loop.scheduled, drains);
}

TEST_F(Fixture, EveryMessageWithAnIdGetsOneAnswer) {
  natives.add("dialog.ask", [](const JsonValue& args, ReplyFn reply) {
    reply(JsonValue(string_arg(args, "text") == "sì?"));
  });
  struct Case {
    const char* message;
    const char* answer;  // compact JSON of the reply
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"echo","args":{"text":"ciao","extra":1}})", R"({"id":1,"ok":"ciao"})"},
      {R"({"id":2,"cmd":"echo"})", R"({"id":2,"error":"echo: manca l'argomento «text»."})"},
      {R"({"id":3,"cmd":"nope","args":{}})", R"({"id":3,"error":"Comando sconosciuto: nope"})"},
      {R"({"id":4,"native":"dialog.ask","args":{"text":"sì?"}})", R"({"id":4,"ok":true})"},
      {R"({"id":5,"native":"dialog.nope"})",
       R"({"id":5,"error":"Servizio sconosciuto: dialog.nope"})"},
      {R"({"id":6})", R"({"id":6,"error":"Richiesta non valida: manca «cmd»."})"},
      {nullptr,
       R"({"id":8,"error":"Richiesta non valida: il testo contiene caratteri non validi."})"},
  };
  for (const Case& c : cases) {
    if (c.message != nullptr) bridge.receive(c.message);
  }
  // Text the strict reader refuses is still answered when the id leads, as the page writes it.
  bridge.receive(R"({"id":8,"cmd":"echo","args":{"text":"\ud83d"}})");
  // Nothing can be answered without a usable id.
  for (const char* dropped : {"not json", "[1]", R"({"cmd":"echo"})", R"({"id":-1,"cmd":"echo"})",
                              R"({"id":9})"
                              "\xff",
                              R"({"cmd":"echo","id":10,"args":"\ud83d"})"}) {
    bridge.receive(dropped);
  }
  std::vector<std::string> batch = loop.outbox->take();
  ASSERT_EQ(batch.size(), std::size(cases));
  for (size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(batch[i], cases[i].answer);
  EXPECT_EQ(loop.scheduled, 1) << "one drain for everything queued in one turn";
}

TEST(PageBridgeStartup, CommandsBeforeTheSetUpStepAreRefusedNotLost) {
  Loop loop;
  NativeServices natives;
  PageBridge bridge(loop.outbox, natives);
  bridge.receive(R"({"id":1,"cmd":"get_app_info"})");
  std::vector<std::string> batch = loop.outbox->take();
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_NE(batch[0].find("\"error\""), std::string::npos);
}

// Fragments of one channel that follow each other in the queue travel as one delta event;
// anything between them, another channel, or a drain keeps them apart, so order is never changed.
TEST(OutboxDeltas, JoinsOnlyNeighbouringFragmentsOfOneChannel) {
  Loop loop;
  Outbox& outbox = *loop.outbox;
  outbox.push_delta(7, "Ciao, ");
  outbox.push_delta(7, "mondo");
  outbox.push_delta(8, "altro");
  outbox.push_delta(7, "!");
  outbox.push(reply_message(JsonUnsigned{1}, JsonValue("fine")));
  outbox.push_delta(7, "\n\"è\"");
  EXPECT_EQ(outbox.take(),
            (std::vector<std::string>{
                R"({"channel":7,"event":{"type":"delta","text":"Ciao, mondo"}})",
                R"({"channel":8,"event":{"type":"delta","text":"altro"}})",
                R"({"channel":7,"event":{"type":"delta","text":"!"}})", R"({"id":1,"ok":"fine"})",
                R"({"channel":7,"event":{"type":"delta","text":"\n\"è\""}})"}));
  outbox.push_delta(7, "dopo");
  EXPECT_EQ(outbox.take(),
            (std::vector<std::string>{R"({"channel":7,"event":{"type":"delta","text":"dopo"}})"}));
  EXPECT_EQ(loop.scheduled, 2) << "one drain asked for per batch";
}

// A budget takes whole messages, at least one, and leaves the rest in order for the next take; a
// joined delta stops growing at its limit.
TEST(OutboxDeltas, TakesWholeMessagesWithinTheBudget) {
  Loop loop;
  Outbox& outbox = *loop.outbox;
  const std::string big(Outbox::kMaxJoinedText, 'x');
  outbox.push_delta(1, big);
  outbox.push_delta(1, "y");  // past the limit: a message of its own
  outbox.push(reply_message(JsonUnsigned{2}, JsonValue("fine")));
  std::vector<std::string> first = outbox.take(100);
  ASSERT_EQ(first.size(), 1u) << "one message even when it alone is over the budget";
  EXPECT_EQ(first[0].size(), big.size() + 48);
  EXPECT_EQ(outbox.take(1000),
            (std::vector<std::string>{R"({"channel":1,"event":{"type":"delta","text":"y"}})",
                                      R"({"id":2,"ok":"fine"})"}));
  EXPECT_TRUE(outbox.take().empty());
}

// Through the bridge: a task's delta events reach the page joined, other events untouched.
TEST(OutboxDeltas, PageChannelsJoinDeltaEventsOnly) {
  Loop loop;
  NativeServices natives;
  PageBridge bridge(loop.outbox, natives);
  AppState state(std::filesystem::temp_directory_path());
  TaskRunner tasks;
  std::vector<Command> table = {
      {"talk", Runs::Shell, [](CommandCall& call) -> Reply {
         std::shared_ptr<EventChannel> channel = call.args.channel("onEvent");
         if (!call.args.ok()) return call.args.error();
         auto delta = [](const char* text) {
           return JsonValue(JsonObject{{"type", JsonValue("delta")}, {"text", JsonValue(text)}});
         };
         channel->send(delta("a"));
         channel->send(delta("b"));
         channel->send(
             JsonValue(JsonObject{{"type", JsonValue("warning")}, {"message", JsonValue("w")}}));
         channel->send(delta("c"));
         return JsonValue("ok");
       }}};
  Dispatcher dispatcher(std::move(table), Services{&state, nullptr}, tasks);
  bridge.attach(dispatcher);
  bridge.receive(R"({"id":1,"cmd":"talk","args":{"onEvent":{"__norvexChannel":3}}})");
  EXPECT_EQ(loop.outbox->take(),
            (std::vector<std::string>{R"({"channel":3,"event":{"type":"delta","text":"ab"}})",
                                      R"({"channel":3,"event":{"type":"warning","message":"w"}})",
                                      R"({"channel":3,"event":{"type":"delta","text":"c"}})",
                                      R"({"id":1,"ok":"ok"})"}));
}

TEST(DeliveryText, JoinsTheBatchIntoOneJsonArray) {
  std::vector<std::string> batch = {
      reply_message(JsonUnsigned{1}, JsonValue("it's a \\ path")),
      event_message(JsonUnsigned{2}, JsonValue(JsonObject{{"__proto__", JsonValue(true)}}))};
  EXPECT_EQ(delivery_text(batch),
            R"([{"id":1,"ok":"it's a \\ path"},{"channel":2,"event":{"__proto__":true}}])");
  EXPECT_EQ(delivery_text({}), "[]");
}

}  // namespace
}  // namespace norvex
