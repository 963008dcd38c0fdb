/*
 * Fetches a provider's model list over one HTTP exchange and reduces it to clean ids. The
 * provider, key and endpoint are checked before anything is sent; then the head is awaited, the
 * body is read whole and its text goes to the parsing and filtering step. Each failure on the way
 * returns as an error message in the Result.
 */
#include "engine/models.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "base/utf8.hpp"
#include "engine/dialects/dialects.hpp"
#include "engine/error_messages.hpp"
#include "engine/http_client.hpp"
#include "engine/request_builder.hpp"
#include "json/json_tape.hpp"

namespace norvex {

namespace {

constexpr std::string_view kListingTimeoutMessage =
    "Timeout durante la richiesta dell'elenco modelli.";

constexpr std::array<std::string_view, 8> kExcludedOpenAiWords = {
    "audio", "realtime", "tts", "transcribe", "image", "embedding", "search", "moderation"};

// OpenAI lists every model of the account; only the chat models can format text.
bool is_openai_chat_model(std::string_view id) {
  // The bare "o" lets in ids such as "o3-mini" but also "omni-moderation-latest", which the word
  // "moderation" then drops; "gpt-image-1" falls to "image" in the same way.
  bool prefix = id.starts_with("gpt") || id.starts_with("o") || id.starts_with("chatgpt");
  if (id.empty() || !prefix) return false;
  return std::none_of(kExcludedOpenAiWords.begin(), kExcludedOpenAiWords.end(),
                      [id](std::string_view word) { return id.find(word) != id.npos; });
}

// The whole body as text; a broken transfer or one beyond the size bound gives the empty text,
// a silence of idle_limit gives nothing.
std::optional<std::string> read_listing_body(HttpClient& client,
                                             std::chrono::milliseconds idle_limit) {
  std::string body;
  bool too_big = false;
  // The client keeps this sink, which refers to the locals above, so it must not be waited on
  // again after this function returns. Bytes that came with the head are delivered inside this
  // very call.
  client.set_body_sink([&](std::string_view chunk) {
    // A body of exactly 16,777,216 bytes still passes; the chunk that would exceed it is not
    // appended and stops the transfer.
    if (body.size() + chunk.size() > kMaxListingBodyBytes) {
      too_big = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  // The deadline is set anew on each pass, so a slow but steady body may take longer than
  // idle_limit in total.
  WaitEnd end = WaitEnd::Ready;
  while (end == WaitEnd::Ready) end = client.wait_for_body(Clock::now() + idle_limit);
  // A timeout leaves failure() empty, so without this test a partial body would pass for a whole
  // one.
  if (end == WaitEnd::TimedOut) return std::nullopt;
  // A transfer the sink stopped reports no failure, hence the separate flag.
  if (too_big || client.failure()) return std::string();
  return to_valid_utf8(body);
}

}  // namespace

Result<std::vector<std::string>> pick_model_ids(const ProviderInfo& row, std::string_view text) {
  JsonTape document;
  if (!document.parse(text)) return fail("Risposta non valida: " + document.fault());
  std::vector<std::string> ids = dialect_of(row).listed_model_ids(document);
  if (row.id == "openai")
    std::erase_if(ids, [](const std::string& id) { return !is_openai_chat_model(id); });
  std::sort(ids.begin(), ids.end());
  // Unique removes only neighbouring duplicates, so it relies on the sort: b, a, b becomes a, b, b
  // and then a, b.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Result<std::vector<std::string>> list_models(std::string_view provider_id,
                                             const ProviderConfig& config,
                                             std::chrono::milliseconds time_limit) {
  const ProviderInfo* row = find_provider(provider_id);
  if (row == nullptr) return fail(unknown_provider_message(provider_id));
  Result<std::unique_ptr<HttpClient>> client = HttpClient::create();
  if (!client) return Error{client.error()};
  std::string key = effective_key(config);
  if (row->needs_key && key.empty()) return fail("Inserisci prima la chiave API.");
  std::string endpoint = effective_endpoint(row->default_base_url, config.base_url);
  if (endpoint.empty()) return fail("Inserisci prima l'endpoint (URL).");
  Result<HttpRequest> listing = dialect_of(*row).listing_request(endpoint, key);
  if (!listing) return Error{listing.error()};

  HttpClient& http = **client;
  http.start(*listing);
  switch (http.wait_for_head(Clock::now() + time_limit)) {
    case WaitEnd::Ready:
      break;
    case WaitEnd::TimedOut:
      return fail(std::string(kListingTimeoutMessage));
    case WaitEnd::Ended:
    case WaitEnd::Cancelled:
      // With no failure recorded, the message is built from a default TransportError: fault Other,
      // empty description.
      return fail(network_error_message(*row, http.failure().value_or(TransportError{})));
  }
  std::optional<std::string> text = read_listing_body(http, time_limit);
  if (!text) return fail(std::string(kListingTimeoutMessage));
  // The status is judged only after the body is read, because the error message also takes the
  // reply's text.
  if (http.status() < 200 || http.status() > 299) {
    return fail(status_error_message(*row, http.status(), *text));
  }
  Result<std::vector<std::string>> ids = pick_model_ids(*row, *text);
  // A parsing error skips this test and is returned unchanged below.
  if (ids && ids->empty()) return fail("Nessun modello trovato per questa chiave.");
  return ids;
}

}  // namespace norvex
