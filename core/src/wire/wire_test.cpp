// The wire without a window: calls in, batches out, as the main loop would drain them.
#include "wire/call_reader.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "commands/command_table.hpp"
#include "store/history.hpp"
#include "store/store.hpp"
#include "wire/delivery_pump.hpp"
#include "wire/messages.hpp"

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
  return {command("stream", Runs::Task, takes(arg::channel("onEvent")),
                  [](Services, std::shared_ptr<EventChannel> channel) -> Reply {
                    for (std::uint64_t i = 0; i < 2000; ++i) {
                      channel->send(JsonValue(JsonObject{{"n", JsonValue(i)}}));
                    }
                    return JsonValue("done");
                  }),
          command("echo", Runs::Shell, takes(arg::text("text")),
                  [](Services, std::string text) -> Reply { return JsonValue(text); })};
}

struct Fixture : ::testing::Test {
  Loop loop;
  NativeServices natives;
  std::vector<Command> table = streaming_table();
  TaskRunner tasks;
  AppState state{std::filesystem::temp_directory_path()};
  Dispatcher dispatcher{table, Services{&state, nullptr}, tasks};
  CallReader bridge{loop.outbox, kPageCalls, &natives};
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

TEST(CallReaderStartup, CommandsBeforeTheSetUpStepAreRefusedNotLost) {
  Loop loop;
  NativeServices natives;
  CallReader bridge(loop.outbox, kPageCalls, &natives);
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
  CallReader bridge(loop.outbox, kPageCalls, &natives);
  AppState state(std::filesystem::temp_directory_path());
  TaskRunner tasks;
  std::vector<Command> table = {command(
      "talk", Runs::Shell, takes(arg::channel("onEvent")),
      [](Services, std::shared_ptr<EventChannel> channel) -> Reply {
        channel->send_delta("a");
        channel->send_delta("b");
        channel->send(
            JsonValue(JsonObject{{"type", JsonValue("warning")}, {"message", JsonValue("w")}}));
        channel->send_delta("c");
        return JsonValue("ok");
      })};
  Dispatcher dispatcher(std::move(table), Services{&state, nullptr}, tasks);
  bridge.attach(dispatcher);
  bridge.receive(R"({"id":1,"cmd":"talk","args":{"onEvent":{"__norvexChannel":3}}})");
  EXPECT_EQ(loop.outbox->take(),
            (std::vector<std::string>{R"({"channel":3,"event":{"type":"delta","text":"ab"}})",
                                      R"({"channel":3,"event":{"type":"warning","message":"w"}})",
                                      R"({"channel":3,"event":{"type":"delta","text":"c"}})",
                                      R"({"id":1,"ok":"ok"})"}));
}

TEST(DeliveryText, FramesTheBatchAsOneJsonArrayOrAsLines) {
  std::vector<std::string> batch = {
      reply_message(JsonUnsigned{1}, JsonValue("it's a \\ path")),
      event_message(2, JsonValue(JsonObject{{"__proto__", JsonValue(true)}}))};
  EXPECT_EQ(frame_batch(batch, Framing::JsonArray),
            R"([{"id":1,"ok":"it's a \\ path"},{"channel":2,"event":{"__proto__":true}}])");
  EXPECT_EQ(frame_batch({}, Framing::JsonArray), "[]");
  EXPECT_EQ(frame_batch(batch, Framing::JsonLines), R"({"id":1,"ok":"it's a \\ path"})"
                                                    "\n"
                                                    R"({"channel":2,"event":{"__proto__":true}})"
                                                    "\n");
  EXPECT_EQ(frame_batch({"{}"}, Framing::JsonLines), "{}\n");
}

// A main loop played by hand: posted work waits until run(), deliveries wait for release().
struct HandLoop {
  std::vector<std::function<void()>> posted;
  std::vector<std::string> delivered_texts;
  std::function<void()> pending_delivery;

  DeliveryPlatform platform() {
    return {[this](std::function<void()> work) { posted.push_back(std::move(work)); },
            [this](std::string text, std::function<void()> delivered) {
              EXPECT_FALSE(pending_delivery) << "a second delivery while one is in flight";
              delivered_texts.push_back(std::move(text));
              pending_delivery = std::move(delivered);
            }};
  }
  void run() {
    while (!posted.empty()) {
      auto work = std::move(posted.front());
      posted.erase(posted.begin());
      work();
    }
  }
  void release() {
    if (auto delivered = std::exchange(pending_delivery, nullptr)) delivered();
  }
};

// One delivery in flight: what arrives meanwhile waits and goes as one batch when the client has
// taken the first; a batch stops at the budget (whole messages, at least one).
TEST(DeliveryPump, OneDeliveryInFlightAndABudgetPerDelivery) {
  HandLoop loop;
  DeliveryPump pump(loop.platform(), Framing::JsonArray, 20);
  Outbox& outbox = *pump.outbox();
  outbox.push(R"({"id":1,"ok":1})");
  loop.run();
  ASSERT_EQ(loop.delivered_texts, (std::vector<std::string>{R"([{"id":1,"ok":1}])"}));
  EXPECT_TRUE(pump.in_flight());

  outbox.push_delta(3, "a");
  outbox.push_delta(3, "b");
  outbox.push(R"({"id":2,"ok":2})");
  outbox.push(R"({"id":3,"ok":3})");
  loop.run();
  EXPECT_EQ(loop.delivered_texts.size(), 1u) << "nothing more while the first is in flight";

  loop.release();
  loop.release();
  EXPECT_EQ(loop.delivered_texts,
            (std::vector<std::string>{
                R"([{"id":1,"ok":1}])",
                R"([{"channel":3,"event":{"type":"delta","text":"ab"}},{"id":2,"ok":2}])",
                R"([{"id":3,"ok":3}])"}))
      << "a budget of 20 bytes (of text, for a delta) per delivery";
  loop.release();
  loop.run();
  EXPECT_FALSE(pump.in_flight()) << "the last delivery taken, nothing left";
  EXPECT_EQ(loop.delivered_texts.size(), 3u);

  outbox.push(R"({"id":4,"ok":4})");
  loop.run();
  EXPECT_EQ(loop.delivered_texts.back(), R"([{"id":4,"ok":4}])") << "a later push starts again";
}

// norvex-bridge's lines: ids as the client wrote them, channels written {"channel": N}, every
// delta a line of its own, and no native services.
TEST(LineCalls, AnswersAsTheHeadlessBridgeDocumentsThem) {
  auto outbox = std::make_shared<Outbox>([] {}, Outbox::Options{.join_deltas = false});
  AppState state(std::filesystem::temp_directory_path());
  TaskRunner tasks;
  std::vector<Command> table = {
      command("talk", Runs::Shell, takes(arg::channel("onEvent")),
              [](Services, std::shared_ptr<EventChannel> channel) -> Reply {
                channel->send_delta("a");
                channel->send_delta("b");
                return JsonValue("ok");
              })};
  Dispatcher dispatcher(std::move(table), Services{&state, nullptr}, tasks);
  CallReader calls(outbox, kLineCalls);
  calls.attach(dispatcher);
  struct Case {
    const char* line;
    std::vector<std::string> answer;
  };
  const Case cases[] = {
      {R"({"id":"abc","cmd":"talk","args":{"onEvent":{"channel":5}}})",
       {R"({"channel":5,"event":{"type":"delta","text":"a"}})",
        R"({"channel":5,"event":{"type":"delta","text":"b"}})", R"({"id":"abc","ok":"ok"})"}},
      {R"({"id":-2.5,"cmd":"talk","args":{"onEvent":{"__norvexChannel":5}}})",
       {R"({"id":-2.5,"error":"talk: l'argomento «onEvent» non è valido."})"}},
      {R"({"id":[1],"cmd":"nope"})", {R"({"id":null,"error":"Comando sconosciuto: nope"})"}},
      {R"({"id":7,"native":"dialog.ask"})",
       {R"({"id":7,"error":"Richiesta non valida: manca «cmd»."})"}},
      {"not json", {R"({"id":null,"error":"Richiesta non valida: serve un oggetto JSON."})"}},
      {"[1]", {R"({"id":null,"error":"Richiesta non valida: serve un oggetto JSON."})"}},
      {R"({"id":8,"cmd":"talk","args":"\ud83d"})",
       {R"({"id":null,"error":"Richiesta non valida: serve un oggetto JSON."})"}},
  };
  for (const Case& c : cases) {
    calls.receive(c.line);
    EXPECT_EQ(outbox->take(), c.answer) << c.line;
  }
}

// A bounded outbox holds a sender back until the main loop takes what is queued.
TEST(OutboxLimit, APushWaitsWhileTheQueueIsFull) {
  Outbox outbox([] {}, Outbox::Options{.join_deltas = false, .max_queued_bytes = 8});
  outbox.push("12345678");
  std::atomic<bool> pushed = false;
  std::thread sender([&] {
    outbox.push("9");
    pushed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(pushed) << "the push went past a full queue";
  EXPECT_EQ(outbox.take(), (std::vector<std::string>{"12345678"}));
  sender.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(outbox.take(), (std::vector<std::string>{"9"}));
}

// The window's way of taking calls: one worker, in arrival order.
TEST(InOrderWorker, CallsAreAnsweredInArrivalOrderAndARunSeesWhatCameBefore) {
  std::mutex mutex;
  std::string stored;
  std::vector<std::string> answers;
  std::string run_answer;
  const std::vector<Command> table = {
      command("slow_save", Runs::Shell, takes(arg::text("value")),
              [&](Services, std::string value) -> Reply {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::lock_guard lock(mutex);
                stored = value;
                return JsonValue(value);
              }),
      command("run", Runs::Task,
              [&](Services) -> Reply {
                std::lock_guard lock(mutex);
                return JsonValue(stored);
              }),
      command("quick", Runs::Shell, [](Services) -> Reply { return JsonValue("quick"); })};
  AppState state(std::filesystem::temp_directory_path());
  TaskRunner tasks;
  SerialWorker worker;
  Dispatcher dispatcher(table, Services{&state, nullptr}, tasks, &worker);
  auto text = [](const Reply& r) { return r.ok() ? *r.value().as_string() : r.error(); };
  auto answer = [&](const char* tag) {
    return [&, tag](Reply r) {
      std::lock_guard lock(mutex);
      answers.push_back(tag + ("=" + text(r)));
    };
  };

  const auto started = std::chrono::steady_clock::now();
  dispatcher.dispatch("slow_save",
                      std::make_shared<const JsonValue>(JsonObject{{"value", JsonValue("nuovo")}}),
                      {}, answer("1"));
  dispatcher.dispatch("run", nullptr, {}, [&](Reply r) {
    std::lock_guard lock(mutex);
    run_answer = text(r);
  });
  dispatcher.dispatch("quick", nullptr, {}, answer("3"));
  dispatcher.dispatch("slow_save", nullptr, {}, answer("4"));
  dispatcher.dispatch("nope", nullptr, {}, answer("5"));
  const auto handed_over = std::chrono::steady_clock::now() - started;
  worker.wait_idle();
  tasks.wait_idle();

  EXPECT_LT(handed_over, std::chrono::milliseconds(200)) << "the caller waited for a command";
  EXPECT_EQ(answers, (std::vector<std::string>{"1=nuovo", "3=quick",
                                               "4=slow_save: manca l'argomento «value».",
                                               "5=Comando sconosciuto: nope"}));
  EXPECT_EQ(run_answer, "nuovo") << "the run started before the save made ahead of it";
}

// The page loaded again (its web process died) calls under a new "page"; nothing meant for the page
// before reaches it, whatever the ids: not what was queued when the new page first called, nor what
// the old page's calls answer later. The old page's runs stop whatever their state: running (r1),
// starting but not yet cancellable (r3), or not yet started (r2); its other calls still run (what
// it stored stays stored).
TEST(PageLoads, NothingMeantForThePageBeforeReachesTheNextOne) {
  Loop loop;
  NativeServices natives;
  AppState state(std::filesystem::temp_directory_path());
  TaskRunner tasks;
  SerialWorker worker;
  std::atomic<int> runs_bound = 0, runs_started = 0, runs_cancelled = 0, echoes = 0;
  std::promise<void> starting;
  std::shared_future<void> r3_may_start = starting.get_future().share();
  std::vector<Command> table = {
      // A run that streams until it is cancelled, or for three seconds.
      command(
          "format_text", Runs::Task, takes(arg::text("requestId"), arg::channel("onEvent")),
          [&](Services s, std::string request_id, std::shared_ptr<EventChannel> channel) -> Reply {
            ++runs_bound;
            if (request_id == "r3") r3_may_start.wait();  // reading its settings, say
            auto cancel = s.state->requests.register_request(request_id);
            ++runs_started;
            channel->send_delta("vecchio");
            for (int i = 0; i < 300 && !cancel->pending(); ++i) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const bool cancelled = cancel->pending();
            if (cancelled) ++runs_cancelled;
            channel->send_delta(" e dopo");
            s.state->requests.remove(request_id, cancel);
            if (cancelled) return fail("Richiesta annullata.");
            return JsonValue("finita");
          }),
      command("echo", Runs::Shell, takes(arg::text("text")),
              [&](Services, std::string text) -> Reply {
                ++echoes;
                return JsonValue(text);
              })};
  for (const Command& c : command_table()) {
    if (c.name == "cancel_request") table.push_back(c);
  }
  Dispatcher dispatcher(table, Services{&state, nullptr}, tasks, &worker);
  CallReader bridge(loop.outbox, kPageCalls, &natives);
  bridge.attach(dispatcher);

  // The first page: a run that streams, an answer left queued, a run still starting.
  bridge.receive(R"({"id":4503599627370496,"page":4503599627370496,"cmd":"format_text",)"
                 R"("args":{"requestId":"r1","onEvent":{"__norvexChannel":4503599627370496}}})");
  std::vector<JsonValue> first = loop.collect(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(*first[0].find("event")->find("text")->as_string(), "vecchio")
      << "the first page is served";
  bridge.receive(
      R"({"id":4503599627370497,"page":4503599627370496,"cmd":"echo","args":{"text":"vecchia"}})");
  bridge.receive(R"({"id":4503599627370498,"page":4503599627370496,"cmd":"format_text",)"
                 R"("args":{"requestId":"r3","onEvent":{"__norvexChannel":4503599627370497}}})");
  for (int i = 0; i < 1000 && runs_bound < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(runs_bound, 2);
  // A run of it that the worker takes up only after the new page has called.
  std::promise<void> hold;
  worker.post([held = hold.get_future().share()] { held.wait(); });
  bridge.receive(R"({"id":4503599627370499,"page":4503599627370496,"cmd":"format_text",)"
                 R"("args":{"requestId":"r2","onEvent":{"__norvexChannel":4503599627370498}}})");

  // The page loaded again, reusing the old ids; its first call is text the strict reader refuses.
  bridge.receive(R"({"id":4503599627370496,"page":12,"cmd":"echo","args":{"text":"\ud83d"}})");
  bridge.receive(R"({"id":4503599627370497,"page":12,"cmd":"echo","args":{"text":"nuova"}})");
  hold.set_value();
  worker.wait_idle();  // the cancellations sent when the page went have run
  starting.set_value();
  tasks.wait_idle();
  worker.wait_idle();

  EXPECT_EQ(
      loop.outbox->take(),
      (std::vector<std::string>{
          R"({"id":4503599627370496,"error":"Richiesta non valida: il testo contiene caratteri non validi."})",
          R"({"id":4503599627370497,"ok":"nuova"})"}));
  EXPECT_EQ(runs_started, 2) << "a run of the first page started after it was gone";
  EXPECT_EQ(runs_cancelled, 2) << "a run of the first page went on unseen";
  EXPECT_EQ(echoes, 2) << "the first page's calls still run";
}

// A history of `entries` entries of about 4.8 KB each, written as the store would find it.
void write_large_history(const std::filesystem::path& file, unsigned entries) {
  std::string text;
  while (text.size() < 1600) text += "verbale della riunione di lunedì, priorità del trimestre. ";
  std::vector<HistoryEntry> history;
  history.reserve(entries);
  for (unsigned i = 0; i < entries; ++i) {
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), &i, sizeof i);
    history.push_back(HistoryEntry{format_uuid_v4(bytes), format_created_at(1767225600 + i, 0),
                                   "Note di riunione", "anthropic", "claude-sonnet-4-5", text, text,
                                   text, "Verbale n. " + std::to_string(i)});
  }
  std::ofstream(file) << write_json_compact(encode_array(std::move(history)));
}

// The main loop of the window, played by GLib's default loop: a heartbeat every 5 ms, the page's
// calls made from inside it, the outbox drained on it.
struct MainLoopRun {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::shared_ptr<Outbox> outbox;
  CallReader* bridge = nullptr;
  std::vector<std::string> calls;
  std::vector<JsonValue> replies;
  gint64 sent_at = 0, saved_at = 0, last_beat = 0, longest_gap = 0;
  bool gave_up = false;

  ~MainLoopRun() { g_main_loop_unref(loop); }

  static gboolean beat(gpointer data) {
    auto* run = static_cast<MainLoopRun*>(data);
    gint64 now = g_get_monotonic_time();
    if (run->sent_at != 0) run->longest_gap = std::max(run->longest_gap, now - run->last_beat);
    run->last_beat = now;
    if (run->sent_at == 0) {
      run->sent_at = now;
      for (const std::string& call : run->calls) run->bridge->receive(call);
    }
    return G_SOURCE_CONTINUE;
  }
  static gboolean drain(gpointer data) {
    auto* run = static_cast<MainLoopRun*>(data);
    for (const std::string& message : run->outbox->take()) {
      run->replies.push_back(*parse_json(message));
      if (run->replies.size() == 1) run->saved_at = g_get_monotonic_time();
    }
    if (run->replies.size() >= run->calls.size()) g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
  }
  static gboolean give_up(gpointer data) {
    auto* run = static_cast<MainLoopRun*>(data);
    run->gave_up = true;
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
  }
};

TEST(InOrderWorker, TheMainLoopKeepsTurningWhileALargeHistoryIsSaved) {
  char tmpl[] = "/tmp/norvex-main-loop-XXXXXX";
  const std::filesystem::path dir(::mkdtemp(tmpl));
  write_large_history(dir / "history.json", 10000);
  AppState state(dir);
  TaskRunner tasks;
  SerialWorker worker;
  Dispatcher dispatcher(command_table(), Services{&state, nullptr}, tasks, &worker);
  NativeServices natives;
  MainLoopRun run;
  run.outbox = std::make_shared<Outbox>([&run] { g_idle_add(&MainLoopRun::drain, &run); });
  CallReader bridge(run.outbox, kPageCalls, &natives);
  bridge.attach(dispatcher);
  run.bridge = &bridge;
  run.calls = {
      R"({"id":1,"cmd":"save_history_entry","args":{"category":"c","provider":"p","model":"m",)"
      R"("inputText":"i","sentText":"s","outputMarkdown":"# o","title":"t"}})",
      R"({"id":2,"cmd":"get_catalog"})",
      R"({"id":3,"cmd":"cancel_request","args":{"requestId":"r"}})",
      R"({"id":4,"cmd":"nope"})",
      R"({"id":5,"cmd":"default_categories"})",
  };
  const guint heartbeat = g_timeout_add(5, &MainLoopRun::beat, &run);
  const guint limit = g_timeout_add_seconds(120, &MainLoopRun::give_up, &run);
  g_main_loop_run(run.loop);
  worker.wait_idle();
  // Nothing of this run may fire in a later test's loop.
  g_source_remove(heartbeat);
  if (!run.gave_up) g_source_remove(limit);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::filesystem::remove_all(dir);

  ASSERT_EQ(run.replies.size(), 5u);
  for (std::uint64_t i = 0; i < 5; ++i) {
    EXPECT_EQ(run.replies[i].find("id")->as_unsigned()->value, i + 1) << "replies in call order";
  }
  const JsonValue* saved = run.replies[0].find("ok");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->as_array()->size(), 10001u);
  const gint64 save_us = run.saved_at - run.sent_at;
  EXPECT_LT(run.longest_gap * 2, save_us) << "the heartbeat stopped for " << run.longest_gap / 1000
                                          << " ms of a " << save_us / 1000 << " ms save";
}

}  // namespace
}  // namespace norvex
