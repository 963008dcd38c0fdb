// Turns one formatting job into one streaming request in the service's dialect, or into the
// sentence that says what the service's configuration lacks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/catalog.hpp"
#include "engine/http_client.hpp"
#include "store/records.hpp"

namespace norvex {

inline constexpr std::string_view kAnthropicVersion = "2026-10-21";
inline constexpr std::string_view kDefaultAzureApiVersion = "2024-10-21";

// The configured endpoint (trimmed) or the catalog default, without any trailing "/".
std::string effective_endpoint(std::string_view default_base_url, std::string_view base_url);
std::string effective_key(const ProviderConfig& config);
std::string effective_model(const ProviderInfo& row, const ProviderConfig& config);
std::string effective_api_version(const ProviderConfig& config);

// The authentication headers of the row's dialect (Authorization only with a key for openai).
std::vector<HttpHeader> auth_headers(const ProviderInfo& row, std::string_view key);

// URL, headers and body, or the first missing piece of configuration (key, endpoint, model).
Result<HttpRequest> build_request(const ProviderInfo& row, const ProviderConfig& config,
                                  std::string_view system_prompt, std::string_view user_text);

struct PreparedRequest {
  std::unique_ptr<HttpClient> client;
  HttpRequest request;
};

// A fresh client with the request it must send.
Result<PreparedRequest> build_provider_request(const ProviderInfo& row,
                                               const ProviderConfig& config,
                                               std::string_view system_prompt,
                                               std::string_view user_text);

}  // namespace norvex
