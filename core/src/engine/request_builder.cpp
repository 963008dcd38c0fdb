#include "engine/request_builder.hpp"

#include "base/utf8.hpp"
#include "engine/dialects/dialects.hpp"

namespace norvex {

namespace {

std::string_view trimmed_or(std::string_view value, std::string_view fallback) {
  std::string_view t = trim_white_space(value);
  return t.empty() ? fallback : t;
}

}  // namespace

std::string effective_endpoint(std::string_view default_base_url, std::string_view base_url) {
  std::string endpoint(trimmed_or(base_url, default_base_url));
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  return endpoint;
}

std::string effective_key(const ProviderConfig& config) {
  return std::string(trim_white_space(config.api_key));
}

std::string effective_model(const ProviderInfo& row, const ProviderConfig& config) {
  return std::string(trimmed_or(config.model, row.default_model));
}

std::string effective_api_version(const ProviderConfig& config) {
  return std::string(trimmed_or(config.api_version, kDefaultAzureApiVersion));
}

Result<HttpRequest> build_request(const ProviderInfo& row, const ProviderConfig& config,
                                  std::string_view system_prompt, std::string_view user_text) {
  const std::string name(row.name);
  std::string key = effective_key(config);
  if (row.needs_key && key.empty()) {
    return fail("Manca la chiave API per " + name + ". Aggiungila in Impostazioni → Provider AI.");
  }
  std::string endpoint = effective_endpoint(row.default_base_url, config.base_url);
  if (endpoint.empty()) {
    return fail("Manca l'endpoint (URL) per " + name + ". Impostalo in Impostazioni.");
  }
  std::string model = effective_model(row, config);
  if (model.empty()) {
    return fail("Manca il nome del modello per " + name + ". Impostalo in Impostazioni.");
  }

  return dialect_of(row).chat_request(ChatRequestParts{
      .service_id = row.id,
      .endpoint = std::move(endpoint),
      .key = std::move(key),
      .model = std::move(model),
      .api_version = effective_api_version(config),
      .system_prompt = to_valid_utf8(system_prompt),
      .user_text = to_valid_utf8(user_text),
  });
}

}  // namespace norvex
