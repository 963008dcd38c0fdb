// format_text: one streaming request to the chosen service, its fragments and warnings sent on
// the page's event channel as they come, the whole reply at the end; cancel_request reaches the
// run through the RequestRegistry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/cancel_signal.hpp"
#include "base/result.hpp"
#include "engine/catalog.hpp"
#include "engine/event_channel.hpp"
#include "engine/stream_reader.hpp"
#include "os/credential_store.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace norvex {

// How much of a failed response's body is kept for its message.
inline constexpr std::size_t kMaxErrorBodyBytes = 1 << 20;

struct FormatJob {
  std::string request_id;
  std::string provider_id;
  std::string system_prompt;
  std::string user_text;
};

// The whole command: the reply text, one sentence, or exactly "__cancelled__". The request id
// is registered for cancellation from before the request is built until the run has ended.
Result<std::string> format_text(AppState& state, CredentialStore* credentials, const FormatJob& job,
                                std::shared_ptr<EventChannel> events);

// The run after registration: build, send, wait for the head, read the stream. A signal raised
// before the call ends it at its first wait.
Result<std::string> run_format_request(const ProviderInfo& row, const ProviderConfig& config,
                                       std::uint64_t time_limit,
                                       std::shared_ptr<CancelSignal> cancel,
                                       std::string_view system_prompt, std::string_view user_text,
                                       StreamSink& sink);

}  // namespace norvex
