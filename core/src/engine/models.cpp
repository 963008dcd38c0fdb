#include "engine/models.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "engine/error_messages.hpp"
#include "engine/http_client.hpp"
#include "engine/json_lookup.hpp"
#include "engine/request_builder.hpp"

namespace norvex {

namespace {

using nlohmann::json;

constexpr std::string_view kListingTimeoutMessage =
    "Timeout durante la richiesta dell'elenco modelli.";

constexpr std::array<std::string_view, 8> kExcludedOpenAiWords = {
    "audio", "realtime", "tts", "transcribe", "image", "embedding", "search", "moderation"};

// OpenAI lists every model of the account; only the chat models can format text.
bool is_openai_chat_model(std::string_view id) {
  bool prefix = id.starts_with("gpt") || id.starts_with("o") || id.starts_with("chatgpt");
  if (id.empty() || !prefix) return false;
  return std::none_of(kExcludedOpenAiWords.begin(), kExcludedOpenAiWords.end(),
                      [id](std::string_view word) { return id.find(word) != id.npos; });
}

bool offers_generate_content(const json& model) {
  const json* methods = json_find(model, {"supportedGenerationMethods"});
  if (methods == nullptr || !methods->is_array()) return true;
  return std::any_of(methods->begin(), methods->end(), [](const json& m) {
    return m.is_string() && m.get_ref<const std::string&>() == "generateContent";
  });
}

std::vector<std::string> gemini_ids(const json& document) {
  std::vector<std::string> ids;
  const json* models = json_find(document, {"models"});
  if (!document.is_object() || models == nullptr || !models->is_array()) return ids;
  for (const json& model : *models) {
    if (!offers_generate_content(model)) continue;
    const std::string* name = json_find_string(model, {"name"});
    if (name == nullptr) continue;
    std::string_view id = *name;
    while (id.starts_with("models/")) id.remove_prefix(7);
    ids.emplace_back(id);
  }
  return ids;
}

std::vector<std::string> listed_ids(const json& document) {
  std::vector<std::string> ids;
  if (!document.is_object()) return ids;
  const json* list = json_find(document, {"data"});
  if (list == nullptr) list = json_find(document, {"models"});
  if (list == nullptr || !list->is_array()) return ids;
  for (const json& model : *list) {
    const json* id = json_find(model, {"id"});
    if (id == nullptr) id = json_find(model, {"name"});
    if (model.is_object() && id != nullptr && id->is_string())
      ids.push_back(id->get<std::string>());
  }
  return ids;
}

// The JSON reader's description without its internal tag.
std::string parse_fault(const json::parse_error& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

HttpRequest listing_request(const ProviderInfo& row, const std::string& endpoint,
                            const std::string& key) {
  HttpRequest request;
  request.method = "GET";
  request.headers = auth_headers(row, key);
  switch (row.kind) {
    case ProviderKind::Anthropic:
      request.url = endpoint + "/v1/models?limit=1000";
      break;
    case ProviderKind::Gemini:
      request.url = endpoint + "/v1beta/models?pageSize=1000";
      break;
    default:
      request.url = endpoint + "/models";
      break;
  }
  return request;
}

// The whole body as text; a broken transfer or one beyond the size bound gives the empty text,
// a silence of idle_limit gives nothing.
std::optional<std::string> read_listing_body(HttpClient& client,
                                             std::chrono::milliseconds idle_limit) {
  std::string body;
  bool too_big = false;
  client.set_body_sink([&](std::string_view chunk) {
    if (body.size() + chunk.size() > kMaxListingBodyBytes) {
      too_big = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  WaitEnd end = WaitEnd::Ready;
  while (end == WaitEnd::Ready) end = client.wait_for_body(Clock::now() + idle_limit);
  if (end == WaitEnd::TimedOut) return std::nullopt;
  if (too_big || client.failure()) return std::string();
  return to_valid_utf8(body);
}

}  // namespace

Result<std::vector<std::string>> pick_model_ids(const ProviderInfo& row, std::string_view text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& e) {
    return fail("Risposta non valida: " + parse_fault(e));
  }
  std::vector<std::string> ids =
      row.kind == ProviderKind::Gemini ? gemini_ids(document) : listed_ids(document);
  if (row.id == "openai")
    std::erase_if(ids, [](const std::string& id) { return !is_openai_chat_model(id); });
  std::sort(ids.begin(), ids.end());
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
  if (row->kind == ProviderKind::Azure) {
    return fail(
        "Su Azure il \"modello\" è il nome del deployment creato nel portale Azure: inseriscilo a "
        "mano.");
  }

  HttpClient& http = **client;
  http.start(listing_request(*row, endpoint, key));
  switch (http.wait_for_head(Clock::now() + time_limit)) {
    case WaitEnd::Ready:
      break;
    case WaitEnd::TimedOut:
      return fail(std::string(kListingTimeoutMessage));
    case WaitEnd::Ended:
    case WaitEnd::Cancelled:
      return fail(network_error_message(*row, http.failure().value_or(TransportError{})));
  }
  std::optional<std::string> text = read_listing_body(http, time_limit);
  if (!text) return fail(std::string(kListingTimeoutMessage));
  if (http.status() < 200 || http.status() > 299) {
    return fail(status_error_message(*row, http.status(), *text));
  }
  Result<std::vector<std::string>> ids = pick_model_ids(*row, *text);
  if (ids && ids->empty()) return fail("Nessun modello trovato per questa chiave.");
  return ids;
}

}  // namespace norvex
