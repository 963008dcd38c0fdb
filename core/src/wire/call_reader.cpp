#include "wire/call_reader.hpp"

#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "wire/messages.hpp"

namespace norvex {
namespace {

// A page's run, and how it is cancelled: the commands' own names and argument.
constexpr std::string_view kRun = "format_text";
constexpr std::string_view kCancelRun = "cancel_request";
constexpr std::string_view kRequestId = "requestId";

class WireChannel final : public EventChannel {
 public:
  WireChannel(std::shared_ptr<Outbox> outbox, std::uint64_t id, Outbox::Load load,
              std::function<void()> page_gone)
      : outbox_(std::move(outbox)), id_(id), load_(load), page_gone_(std::move(page_gone)) {}
  void send(const JsonValue& event) override {
    if (!outbox_->push(event_message(id_, event), load_)) gone();
  }
  void send_delta(std::string_view text) override {
    if (!outbox_->push_delta(id_, text, load_)) gone();
  }

 private:
  void gone() {
    if (page_gone_) std::exchange(page_gone_, nullptr)();
  }

  std::shared_ptr<Outbox> outbox_;
  std::uint64_t id_;
  Outbox::Load load_;
  std::function<void()> page_gone_;  // once
};

// The page's numbers are below 2^53, JavaScript's exact integers: at most 16 digits, then `end`.
std::optional<std::uint64_t> leading_number(std::string_view text, size_t& at, char end) {
  std::uint64_t n = 0;
  size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 16; ++at, ++digits) {
    n = n * 10 + std::uint64_t(text[at] - '0');
  }
  if (digits == 0 || at >= text.size() || text[at] != end) return std::nullopt;
  ++at;
  return n;
}

struct Head {
  std::uint64_t id;
  std::optional<std::uint64_t> page;
};

// The bridge script writes the call id and its page first, so a call whose text the strict reader
// refuses (a lone surrogate in a string, say) can still be answered instead of waiting forever.
std::optional<Head> leading_head(std::string_view text) {
  constexpr std::string_view kId = "{\"id\":", kPage = "\"page\":";
  if (!text.starts_with(kId)) return std::nullopt;
  size_t at = kId.size();
  std::optional<std::uint64_t> id = leading_number(text, at, ',');
  if (!id) return std::nullopt;
  Head head{*id, std::nullopt};
  if (text.substr(at).starts_with(kPage)) {
    at += kPage.size();
    head.page = leading_number(text, at, ',');
  }
  return head;
}

bool is_scalar_id(const JsonValue& id) {
  const auto& s = id.storage();
  return std::holds_alternative<std::string>(s) || std::holds_alternative<JsonUnsigned>(s) ||
         std::holds_alternative<JsonNegative>(s) || std::holds_alternative<JsonFloat>(s);
}

HistoryReplies history_replies(const JsonValue& message) {
  const JsonValue* asked = message.find("historyReplies");
  const bool versioned =
      asked != nullptr && asked->as_string() != nullptr && *asked->as_string() == "versioned";
  return versioned ? HistoryReplies::Versioned : HistoryReplies::WholeList;
}

}  // namespace

// The runs the page has started that have not answered yet, by their request id. When the page is
// gone they are all its (the new page's calls come after), and cancelled: nobody sees them any
// more, and a run can go on for minutes.
struct CallReader::Runs {
  std::mutex mutex;
  std::uint64_t next = 0;
  std::map<std::uint64_t, std::string> request_ids;

  std::uint64_t add(std::string request_id) {
    std::lock_guard lock(mutex);
    request_ids.emplace(next, std::move(request_id));
    return next++;
  }
  void remove(std::uint64_t run) {
    std::lock_guard lock(mutex);
    request_ids.erase(run);
  }
  std::vector<std::string> take_all() {
    std::lock_guard lock(mutex);
    std::vector<std::string> all;
    for (auto& [run, request_id] : request_ids) all.push_back(std::move(request_id));
    request_ids.clear();
    return all;
  }
};

CallReader::CallReader(std::shared_ptr<Outbox> outbox, CallDialect dialect,
                       const NativeServices* natives)
    : outbox_(std::move(outbox)),
      dialect_(dialect),
      natives_(natives),
      runs_(std::make_shared<Runs>()) {}

bool NativeServices::call(const std::string& name, const JsonValue& args, ReplyFn reply) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return false;
  it->second(args, std::move(reply));
  return true;
}

std::optional<std::string> string_arg(const JsonValue& args, std::string_view key) {
  const JsonValue* v = args.find(key);
  if (v == nullptr || v->as_string() == nullptr) return std::nullopt;
  return *v->as_string();
}

// The id the call's answer carries, or nothing when the call cannot be answered.
std::optional<JsonValue> CallReader::reply_id(const JsonValue& message) const {
  const JsonValue* id = message.find("id");
  if (dialect_.ids == CallDialect::Ids::Page) {
    if (id == nullptr || id->as_unsigned() == nullptr) return std::nullopt;
    return *id;
  }
  return id != nullptr && is_scalar_id(*id) ? *id : JsonValue(nullptr);
}

void CallReader::refuse_unreadable(std::string_view text) {
  if (dialect_.ids == CallDialect::Ids::AnyScalar) {
    outbox_->push(reply_message(nullptr, fail("Richiesta non valida: serve un oggetto JSON.")));
    return;
  }
  if (std::optional<Head> head = leading_head(text)) {
    if (head->page) follow_page(*head->page);
    outbox_->push(
        reply_message(head->id,
                      fail("Richiesta non valida: il testo contiene caratteri non validi.")),
        load_);
  }
}

// A channel belongs to the page that made it: once that page is gone, a run of it that had not
// started yet finds no channel, and its call is refused before it reaches the service. A run that
// was starting when the page went may have missed its cancellation (the request was not yet
// registered): its first event, which nobody will see, cancels it (request_id, when given).
ChannelResolver CallReader::channels(std::optional<std::string> request_id) const {
  std::function<void()> page_gone;
  if (request_id && dispatcher_ != nullptr) {
    page_gone = [dispatcher = dispatcher_, request_id = std::move(*request_id)] {
      cancel_run(*dispatcher, request_id);
    };
  }
  return [outbox = outbox_, key = dialect_.channel_key, load = load_,
          page_gone = std::move(page_gone)](const JsonValue& v) {
    const JsonValue* n = v.find(key);
    std::shared_ptr<EventChannel> channel;
    if (n != nullptr && n->as_unsigned() != nullptr && outbox->is_current(load)) {
      channel = std::make_shared<WireChannel>(outbox, n->as_unsigned()->value, load, page_gone);
    }
    return channel;
  };
}

void CallReader::cancel_run(Dispatcher& dispatcher, std::string request_id) {
  auto args = std::make_shared<const JsonValue>(
      JsonObject{{std::string(kRequestId), JsonValue(std::move(request_id))}});
  dispatcher.dispatch(std::string(kCancelRun), std::move(args), {}, [](Reply) {});
}

void CallReader::follow_page(std::uint64_t page) {
  if (page_ == page) return;
  const bool reloaded = page_.has_value();
  page_ = page;
  if (!reloaded) return;
  outbox_->begin_load(++load_);
  cancel_runs_of_gone_page();
}

void CallReader::cancel_runs_of_gone_page() {
  std::vector<std::string> gone = runs_->take_all();
  if (dispatcher_ == nullptr) return;
  for (std::string& request_id : gone) cancel_run(*dispatcher_, std::move(request_id));
}

void CallReader::receive(std::string_view text) {
  std::optional<JsonValue> message = parse_json(text);
  if (!message) {
    refuse_unreadable(text);
    return;
  }
  if (message->as_object() == nullptr && dialect_.ids == CallDialect::Ids::AnyScalar) {
    refuse_unreadable(text);
    return;
  }
  if (dialect_.ids == CallDialect::Ids::Page) {
    const JsonValue* page = message->find("page");
    if (page != nullptr && page->as_unsigned() != nullptr) follow_page(page->as_unsigned()->value);
  }
  std::optional<JsonValue> id = reply_id(*message);
  if (!id) return;
  ReplyFn reply = [outbox = outbox_, id = std::move(*id), load = load_](Reply r) {
    outbox->push(reply_message(id, r), load);
  };

  std::shared_ptr<const JsonValue> args;
  if (const JsonValue* a = message->find("args"); a != nullptr && !a->is_null()) {
    args = std::make_shared<JsonValue>(*a);
  }
  const JsonValue* cmd = message->find("cmd");
  const JsonValue* native = message->find("native");
  if (cmd != nullptr && cmd->as_string() != nullptr) {
    if (dispatcher_ == nullptr) {
      reply(fail("Norvex non è ancora pronto: riprova tra un istante."));
      return;
    }
    const JsonValue* request = args ? args->find(kRequestId) : nullptr;
    std::optional<std::string> request_id;
    if (dialect_.ids == CallDialect::Ids::Page && *cmd->as_string() == kRun && request != nullptr &&
        request->as_string() != nullptr) {
      request_id = *request->as_string();
      const std::uint64_t run = runs_->add(*request_id);
      reply = [runs = runs_, run, reply = std::move(reply)](Reply r) {
        runs->remove(run);
        reply(std::move(r));
      };
    }
    dispatcher_->dispatch(*cmd->as_string(), std::move(args), channels(std::move(request_id)),
                          std::move(reply), history_replies(*message));
    return;
  }
  if (natives_ != nullptr && native != nullptr && native->as_string() != nullptr) {
    const std::string& name = *native->as_string();
    static const JsonValue kNoArgs{JsonObject{}};
    if (!natives_->call(name, args ? *args : kNoArgs, reply)) {
      reply(fail("Servizio sconosciuto: " + name));
    }
    return;
  }
  reply(fail("Richiesta non valida: manca «cmd»."));
}

}  // namespace norvex
