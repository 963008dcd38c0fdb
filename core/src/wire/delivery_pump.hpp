// The delivery policy both front ends share: replies and events gather in the outbox, and the
// main loop delivers them to the client in batches, one delivery in flight at a time. While the
// client takes a batch (the web process evaluates it, a pipe accepts it), what arrives meanwhile
// gathers into the next one: under a fast stream the batches grow instead of queueing one
// delivery per main-loop turn, which would leave the page no time to paint or take input. A
// batch stops at about its budget, so that one delivery never keeps the client busy for long
// (the page's thread, and a key press waiting behind it); the rest goes with the next delivery.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wire/outbox.hpp"

namespace norvex {

// What the pump needs from a platform.
struct DeliveryPlatform {
  // Runs work on the main loop; called from any thread.
  std::function<void(std::function<void()> work)> post;
  // Hands one delivery's text to the client, on the main loop. The platform calls `delivered` on
  // the main loop once the client has taken it (never from inside this call: post it instead).
  std::function<void(std::string text, std::function<void()> delivered)> deliver;
};

// How a batch of messages is written as one delivery's text.
enum class Framing {
  // "[m1,m2,...]", one JSON array the page parses itself: JSON.parse keeps a member named
  // "__proto__" as data, where an object literal would not.
  JsonArray,
  // "m1\nm2\n...", JSON Lines.
  JsonLines,
};

std::string frame_batch(std::vector<std::string> batch, Framing framing);

inline constexpr size_t kDeliveryBudget = 256 * 1024;

class DeliveryPump {
 public:
  DeliveryPump(DeliveryPlatform platform, Framing framing, size_t budget = kDeliveryBudget,
               Outbox::Options options = {});
  DeliveryPump(const DeliveryPump&) = delete;
  DeliveryPump& operator=(const DeliveryPump&) = delete;

  // Where replies and events are pushed, from any thread.
  const std::shared_ptr<Outbox>& outbox() const { return outbox_; }

  // Main loop only: a delivery is with the client.
  bool in_flight() const { return in_flight_; }

 private:
  void drain();
  void delivered();

  DeliveryPlatform platform_;
  Framing framing_;
  size_t budget_;
  std::shared_ptr<Outbox> outbox_;
  bool in_flight_ = false;
};

}  // namespace norvex
