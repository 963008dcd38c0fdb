// list_models: asks a service for its models with a configuration the user has not saved yet.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/catalog.hpp"
#include "store/records.hpp"

namespace norvex {

// How long the listing waits for the response head, and then for each next piece of the body.
inline constexpr int kListingTimeLimitSecs = 30;
// A listing body beyond this size counts as a failed read.
inline constexpr std::size_t kMaxListingBodyBytes = 16 << 20;

// The model ids of a successful listing reply, picked by dialect, filtered for the "openai" row,
// sorted by bytes and without duplicates (possibly empty); or "Risposta non valida: {error}".
Result<std::vector<std::string>> pick_model_ids(const ProviderInfo& row, std::string_view text);

// The whole command: never empty on success. time_limit bounds the wait for the response head
// and every silence while the body is read; the command always uses the default.
Result<std::vector<std::string>> list_models(
    std::string_view provider_id, const ProviderConfig& config,
    std::chrono::milliseconds time_limit = std::chrono::seconds(kListingTimeLimitSecs));

}  // namespace norvex
