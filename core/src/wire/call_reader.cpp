#include "wire/call_reader.hpp"

#include <variant>

#include "wire/messages.hpp"

namespace norvex {
namespace {

class WireChannel final : public EventChannel {
 public:
  WireChannel(std::shared_ptr<Outbox> outbox, std::uint64_t id)
      : outbox_(std::move(outbox)), id_(id) {}
  void send(const JsonValue& event) override { outbox_->push(event_message(id_, event)); }
  void send_delta(std::string_view text) override { outbox_->push_delta(id_, text); }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t id_;
};

// The bridge script writes the call id first, so a call whose text the strict reader refuses (a
// lone surrogate in a string, say) can still be answered instead of waiting forever.
std::optional<std::uint64_t> leading_id(std::string_view text) {
  constexpr std::string_view kHead = "{\"id\":";
  if (!text.starts_with(kHead)) return std::nullopt;
  std::uint64_t id = 0;
  size_t i = kHead.size(), digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 15; ++i, ++digits) {
    id = id * 10 + std::uint64_t(text[i] - '0');
  }
  if (digits == 0 || i >= text.size() || text[i] != ',') return std::nullopt;
  return id;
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
  if (std::optional<std::uint64_t> id = leading_id(text)) {
    outbox_->push(
        reply_message(*id, fail("Richiesta non valida: il testo contiene caratteri non validi.")));
  }
}

ChannelResolver CallReader::channels() const {
  return [outbox = outbox_, key = dialect_.channel_key](const JsonValue& v) {
    const JsonValue* n = v.find(key);
    std::shared_ptr<EventChannel> channel;
    if (n != nullptr && n->as_unsigned() != nullptr) {
      channel = std::make_shared<WireChannel>(outbox, n->as_unsigned()->value);
    }
    return channel;
  };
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
  std::optional<JsonValue> id = reply_id(*message);
  if (!id) return;
  ReplyFn reply = [outbox = outbox_, id = std::move(*id)](Reply r) {
    outbox->push(reply_message(id, r));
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
    dispatcher_->dispatch(*cmd->as_string(), std::move(args), channels(), std::move(reply),
                          history_replies(*message));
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
