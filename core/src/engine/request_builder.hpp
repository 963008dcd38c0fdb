// Turns one formatting job into one streaming request in the service's dialect, or into the
// sentence that says what the service's configuration lacks. A request is a plain value: nothing
// here makes an HTTP client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/catalog.hpp"
#include "engine/http_request.hpp"
#include "store/records.hpp"

namespace norvex {

inline constexpr std::string_view kDefaultAzureApiVersion = "2024-10-21";

// The configured endpoint (trimmed) or the catalog default, without any trailing "/".
std::string effective_endpoint(std::string_view default_base_url, std::string_view base_url);
std::string effective_key(const ProviderConfig& config);
std::string effective_model(const ProviderInfo& row, const ProviderConfig& config);
std::string effective_api_version(const ProviderConfig& config);

// URL, headers and body, or the first missing piece of configuration (key, endpoint, model).
Result<HttpRequest> build_request(const ProviderInfo& row, const ProviderConfig& config,
                                  std::string_view system_prompt, std::string_view user_text);

}  // namespace norvex
