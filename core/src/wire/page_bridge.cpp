/*
 * Turns the page's text into calls and their results into outbox messages. receive() parses the
 * text, finds the id and builds a reply function that pushes the answer; a command then goes to
 * the dispatcher with a resolver that makes a PageChannel for a channel argument, and a native
 * call goes to its handler. Replies and channels share ownership of the outbox, so they can still
 * push after receive() has returned.
 */
#include "wire/page_bridge.hpp"

namespace norvex {
namespace {

// The text of a stream's {"type": "delta", "text": ...} event, which the outbox may join with its
// neighbours; nullptr for any other event.
const std::string* delta_text(const JsonValue& event) {
  const JsonObject* members = event.as_object();
  // Exactly two members, because push_delta() carries only the channel and the text: a third
  // member would be lost.
  if (members == nullptr || members->size() != 2) return nullptr;
  const JsonValue* type = event.find("type");
  if (type == nullptr || type->as_string() == nullptr || *type->as_string() != "delta") {
    return nullptr;
  }
  const JsonValue* text = event.find("text");
  return text == nullptr ? nullptr : text->as_string();
}

class PageChannel final : public EventChannel {
 public:
  PageChannel(std::shared_ptr<Outbox> outbox, std::uint64_t id)
      : outbox_(std::move(outbox)), id_(id) {}
  void send(const JsonValue& event) override {
    if (const std::string* text = delta_text(event)) {
      outbox_->push_delta(id_, *text);
    } else {
      outbox_->push(event_message(id_, event));
    }
  }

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
  // Fifteen digits at most keep id far from overflow; a sixteenth stops the loop on a digit, not a
  // comma, so such an id gives nullopt.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 15; ++i, ++digits) {
    id = id * 10 + std::uint64_t(text[i] - '0');
  }
  if (digits == 0 || i >= text.size() || text[i] != ',') return std::nullopt;
  return id;
}

}  // namespace

bool NativeServices::call(const std::string& name, const JsonValue& args, ReplyFn reply) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return false;
  // args is only lent for this call: it may end when receive() returns, so a handler that answers
  // later must copy what it needs.
  it->second(args, std::move(reply));
  return true;
}

std::optional<std::string> string_arg(const JsonValue& args, std::string_view key) {
  const JsonValue* v = args.find(key);
  if (v == nullptr || v->as_string() == nullptr) return std::nullopt;
  return *v->as_string();
}

void PageBridge::receive(std::string_view text) {
  std::optional<JsonValue> message = parse_json(text);
  if (!message) {
    if (std::optional<std::uint64_t> id = leading_id(text)) {
      outbox_->push(reply_message(
          *id, fail("Richiesta non valida: il testo contiene caratteri non validi.")));
    }
    return;
  }
  const JsonValue* id_value = message->find("id");
  if (id_value == nullptr || id_value->as_unsigned() == nullptr) return;
  std::uint64_t id = id_value->as_unsigned()->value;
  ReplyFn reply = [outbox = outbox_, id](Reply r) { outbox->push(reply_message(id, r)); };

  std::shared_ptr<const JsonValue> args;
  // Copied out of message, which ends with this call; a null args is treated like a missing one.
  if (const JsonValue* a = message->find("args"); a != nullptr && !a->is_null()) {
    args = std::make_shared<JsonValue>(*a);
  }
  const JsonValue* cmd = message->find("cmd");
  const JsonValue* native = message->find("native");
  // cmd is tried first, so a message with both is a command; a cmd that is not a string falls
  // through to native.
  if (cmd != nullptr && cmd->as_string() != nullptr) {
    if (dispatcher_ == nullptr) {
      reply(fail("Norvex non è ancora pronto: riprova tra un istante."));
      return;
    }
    ChannelResolver channels = [outbox = outbox_](const JsonValue& v) {
      const JsonValue* n = v.find("__norvexChannel");
      std::shared_ptr<EventChannel> channel;
      // Without an unsigned channel number the resolver returns null.
      if (n != nullptr && n->as_unsigned() != nullptr) {
        channel = std::make_shared<PageChannel>(outbox, n->as_unsigned()->value);
      }
      return channel;
    };
    dispatcher_->dispatch(*cmd->as_string(), std::move(args), std::move(channels),
                          std::move(reply));
    return;
  }
  if (native != nullptr && native->as_string() != nullptr) {
    const std::string& name = *native->as_string();
    static const JsonValue kNoArgs{JsonObject{}};
    // reply is passed as a copy, since it is still needed below when no service has the name.
    if (!natives_.call(name, args ? *args : kNoArgs, reply)) {
      reply(fail("Servizio sconosciuto: " + name));
    }
    return;
  }
  reply(fail("Richiesta non valida: manca «cmd»."));
}

}  // namespace norvex
