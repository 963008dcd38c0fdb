/*
 * Runs one formatting request from stored settings to finished reply. format_text looks up the
 * provider, copies the settings under the store lock, registers the request for cancellation and
 * hands over to run_format_request, which builds and sends the request, waits for the response
 * head and then reads either an error body or the stream. Warnings and fragments leave through the
 * sink during the run, while the outcome comes back as a Result whose error is a sentence for the
 * user or kCancelled. The registry entry has to be removed after the run, whatever its outcome.
 */
#include "engine/format.hpp"

#include "base/utf8.hpp"
#include "engine/error_messages.hpp"
#include "engine/http_client.hpp"
#include "engine/request_builder.hpp"
#include "store/file_store.hpp"
#include "store/settings.hpp"

namespace norvex {

namespace {

// Each warning and fragment goes to the client at once; a fragment stays text until the wire
// writes it.
class ChannelSink final : public StreamSink {
 public:
  explicit ChannelSink(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}
  void warning(std::string_view message) override {
    // A run may have no channel; its events are then dropped and the reply still comes back as the
    // result.
    if (channel_) {
      channel_->send(JsonObject{{"type", JsonValue("warning")}, {"message", JsonValue(message)}});
    }
  }
  void fragment(std::string_view text) override {
    if (channel_) channel_->send_delta(text);
  }

 private:
  std::shared_ptr<EventChannel> channel_;
};

// The stored settings (keys included) or the defaults; the store lock is held only here.
Settings read_run_settings(AppState& state, CredentialStore* credentials) {
  std::lock_guard lock(state.store_lock);
  // With no credential store the settings come from the file alone, and a file that yields no
  // record gives the defaults.
  if (credentials == nullptr) {
    return record_or_nothing(read_settings_file(state.data_dir)).value_or(Settings{});
  }
  return read_settings(state, *credentials);
}

// The body of a failed response as text: at most kMaxErrorBodyBytes, read no longer than the
// deadline and no further than a cancellation; a broken transfer gives the empty text.
std::string read_error_body(HttpClient& client, Clock::time_point deadline) {
  std::string body;
  // The sink refers to the local body, so the client must not be waited on for more data after
  // this function returns.
  client.set_body_sink([&body](std::string_view chunk) {
    // Takes no more than the room left: with 1048570 bytes held, a chunk adds at most 6. The size
    // therefore cannot pass the limit, and the subtraction cannot wrap around.
    body.append(chunk.substr(0, kMaxErrorBodyBytes - body.size()));
    return body.size() < kMaxErrorBodyBytes;
  });
  for (;;) {
    if (body.size() >= kMaxErrorBodyBytes) break;
    WaitEnd end = client.wait_for_body(deadline);
    // The deadline is one point in time for the whole body and is not moved forward when data
    // arrives.
    if (end == WaitEnd::Ready) continue;
    // Only a failed transfer discards what was read. After a timeout or a cancellation the part
    // received so far is kept for the status message.
    if (end == WaitEnd::Ended && client.failure()) body.clear();
    break;
  }
  // The cut at the limit can split a multi-byte character, and a service may send any bytes at
  // all.
  return to_valid_utf8(body);
}

Result<std::string> finish_stream(const ProviderInfo& row, StreamOutcome outcome) {
  using Kind = StreamOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Completed:
      // A reply of nothing but white space counts as empty. The trimmed text serves this test
      // alone; a real reply is returned with its spaces and line breaks.
      if (trim_white_space(outcome.text).empty()) return fail(empty_reply_message(row));
      return std::move(outcome.text);
    case Kind::StreamError:
    case Kind::IdleTimeout:
      // For these two kinds the outcome already carries its message, so it is passed on unchanged.
      return fail(std::move(outcome.message));
    case Kind::TransportFailure:
      return fail(network_error_message(row, *outcome.failure));
    case Kind::Cancelled:
      break;
  }
  return fail(std::string(kCancelled));
}

}  // namespace

Result<std::string> run_format_request(const ProviderInfo& row, const ProviderConfig& config,
                                       std::uint64_t time_limit,
                                       std::shared_ptr<CancelSignal> cancel,
                                       std::string_view system_prompt, std::string_view user_text,
                                       StreamSink& sink) {
  Result<std::unique_ptr<HttpClient>> made = HttpClient::create();
  if (!made) return Error{made.error()};
  // Built before the signal is watched, so a build error, such as a missing model name, is
  // reported even when a cancellation is already pending.
  Result<HttpRequest> request = build_request(row, config, system_prompt, user_text);
  if (!request) return Error{request.error()};
  HttpClient& client = **made;
  // The signal has to be in place before the start, so that one raised earlier ends the run at the
  // first wait.
  client.watch(std::move(cancel));
  const auto limit = std::chrono::seconds(time_limit);
  client.start(*request);
  // The limit applies to each phase separately: with 60 seconds, a response head may take 60 and
  // the body of a failed response another 60.
  switch (client.wait_for_head(Clock::now() + limit)) {
    case WaitEnd::Ready:
      break;
    case WaitEnd::Cancelled:
      return fail(std::string(kCancelled));
    case WaitEnd::TimedOut:
      return fail(first_response_timeout_message(row, time_limit));
    case WaitEnd::Ended:
      // A transfer that ended without recording a failure still needs a sentence, hence the
      // default error.
      return fail(network_error_message(row, client.failure().value_or(TransportError{})));
  }
  const int status = client.status();
  if (status < 200 || status > 299) {
    return fail(status_error_message(row, status, read_error_body(client, Clock::now() + limit)));
  }
  return finish_stream(row, read_provider_stream(client, row, time_limit, sink));
}

Result<std::string> format_text(AppState& state, CredentialStore* credentials, const FormatJob& job,
                                std::shared_ptr<EventChannel> events) {
  // An unknown provider returns before anything is registered, so there is no entry to remove.
  const ProviderInfo* row = find_provider(job.provider_id);
  if (row == nullptr) return fail(unknown_provider_message(job.provider_id));
  Settings settings = read_run_settings(state, credentials);
  ProviderConfig config = provider_config_of(settings, job.provider_id);
  std::uint64_t time_limit = clamp_timeout(settings.timeout_secs);

  std::shared_ptr<CancelSignal> cancel = state.requests.register_request(job.request_id);
  ChannelSink sink(std::move(events));
  // The signal is passed as a copy of the shared pointer, since removing the entry below still
  // needs it. Failures come back as values, so they reach that line as well.
  Result<std::string> result =
      run_format_request(*row, config, time_limit, cancel, job.system_prompt, job.user_text, sink);
  state.requests.remove(job.request_id, cancel);
  return result;
}

}  // namespace norvex
