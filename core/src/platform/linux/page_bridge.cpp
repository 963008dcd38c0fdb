/*
 * Turns each text received from the page into one call and sends its answer back through the
 * outbox. A message names either a command, which goes to the dispatcher, or a native service,
 * which is looked up by name among the registered handlers. Replies and channel events share the
 * one queue, each carrying the number that the page gave for it.
 */
#include "platform/linux/page_bridge.hpp"

namespace norvex {
namespace {

class PageChannel final : public EventChannel {
 public:
  PageChannel(std::shared_ptr<Outbox> outbox, std::uint64_t id)
      : outbox_(std::move(outbox)), id_(id) {}
  void send(const JsonValue& event) override { outbox_->push(event_message(id_, event)); }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t id_;
};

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

void PageBridge::receive(std::string_view text) {
  std::optional<JsonValue> message = parse_json(text);
  if (!message) return;
  const JsonValue* id_value = message->find("id");
  // Without an unsigned id no answer could be addressed, so such a message is dropped in silence;
  // later failures do get a reply.
  if (id_value == nullptr || id_value->as_unsigned() == nullptr) return;
  std::uint64_t id = id_value->as_unsigned()->value;
  // Holds its own share of the outbox, so a reply that comes late still has a queue to go to.
  ReplyFn reply = [outbox = outbox_, id](Reply r) { outbox->push(reply_message(id, r)); };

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
    ChannelResolver channels = [outbox = outbox_](const JsonValue& v) {
      const JsonValue* n = v.find("__norvexChannel");
      std::shared_ptr<EventChannel> channel;
      // A value without a numeric channel member resolves to a null channel.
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
    // The reply is copied in, not moved: an unknown name returns false and the next line still
    // needs it.
    if (!natives_.call(name, args ? *args : kNoArgs, reply)) {
      reply(fail("Servizio sconosciuto: " + name));
    }
    return;
  }
  reply(fail("Richiesta non valida: manca «cmd»."));
}

}  // namespace norvex
