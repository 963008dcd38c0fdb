/*
 * Carries queued messages to the client: a push makes the outbox post drain(), which frames one
 * batch for the platform, and delivered() drains again until nothing is queued. in_flight_ has no
 * lock, so both run on the main loop.
 */
#include "wire/delivery_pump.hpp"

namespace norvex {

std::string frame_batch(std::vector<std::string> batch, Framing framing) {
  if (framing == Framing::JsonLines && batch.size() == 1) {
    // A large reply (a whole history) is not copied again.
    batch[0] += '\n';
    return std::move(batch[0]);
  }
  // Room for separators and brackets: messages of 10 and 20 bytes reserve 34, of which an array
  // uses 33.
  size_t size = 2;
  for (const std::string& message : batch) size += message.size() + 1;
  std::string text;
  text.reserve(size);
  if (framing == Framing::JsonArray) {
    text += '[';
    for (size_t i = 0; i < batch.size(); ++i) {
      if (i > 0) text += ',';
      text += batch[i];
    }
    text += ']';
  } else {
    for (const std::string& message : batch) {
      text += message;
      text += '\n';
    }
  }
  return text;
}

DeliveryPump::DeliveryPump(DeliveryPlatform platform, Framing framing, size_t budget,
                           Outbox::Options options)
    : platform_(std::move(platform)),
      framing_(framing),
      budget_(budget),
      outbox_(std::make_shared<Outbox>([this] { platform_.post([this] { drain(); }); }, options)) {}

void DeliveryPump::drain() {
  if (in_flight_) return;  // delivered() drains again
  std::vector<std::string> batch = outbox_->take(budget_);
  if (batch.empty()) return;
  in_flight_ = true;
  platform_.deliver(frame_batch(std::move(batch), framing_), [this] { delivered(); });
}

void DeliveryPump::delivered() {
  // Cleared first, or drain() would return at once and leave the gathered messages queued.
  in_flight_ = false;
  drain();
}

}  // namespace norvex
