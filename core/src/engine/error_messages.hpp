// The sentences that turn a failed exchange with a service into what the user reads. Services
// are named by their display name, never by their id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine/http_client.hpp"

namespace norvex {

// The answer to a cancelled run; the page tells it apart from every sentence.
inline constexpr std::string_view kCancelled = "__cancelled__";

// A request that failed before or while its response arrived: connection failures first (with
// the Ollama sentence for the local service), then timeouts, a redirect to another origin (named
// by its origin only), then the rest.
std::string network_error_message(const ProviderInfo& row, const TransportError& error);

// A response whose status is not a success: the detail from the JSON body, or the first 600
// characters of the body text, then the hint of the status.
std::string status_error_message(const ProviderInfo& row, int status, std::string_view body);

std::string first_response_timeout_message(const ProviderInfo& row, std::uint64_t seconds);
std::string idle_timeout_message(const ProviderInfo& row, std::uint64_t seconds);
std::string empty_reply_message(const ProviderInfo& row);
std::string stream_error_message(const ProviderInfo& row, std::string_view message);
// A reply whose text, or whose body, grew past its limit (given in bytes, shown in MB).
std::string reply_too_long_message(const ProviderInfo& row, std::size_t limit_bytes);
std::string endless_stream_message(const ProviderInfo& row, std::size_t limit_bytes);

}  // namespace norvex
