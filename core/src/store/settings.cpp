#include "store/settings.hpp"

#include <mutex>
#include <optional>
#include <set>

#include "store/file_store.hpp"

namespace norvex {

namespace {

// Fills every empty key from the credential store; a key that is not there, or cannot be read,
// stays empty.
void fill_keys(Settings& settings, CredentialStore& credentials) {
  for (auto& [id, config] : settings.providers) {
    // A key written into the file by hand is used as it is and moves to the store on next write.
    if (!config.api_key.empty()) continue;
    if (std::optional<std::string> key = credentials.get(id)) config.api_key = std::move(*key);
  }
}

std::set<std::string> ids_with_keys(const Settings& settings) {
  std::set<std::string> ids;
  for (const auto& [id, config] : settings.providers) {
    if (!config.api_key.empty()) ids.insert(id);
  }
  return ids;
}

Status write_blank_keys(const AppState& state, Settings settings) {
  for (auto& [id, config] : settings.providers) config.api_key.clear();
  return write_json_file(state.data_dir, kSettingsFile, encode(settings));
}

}  // namespace

Result<Settings> read_settings_for_writing(const AppState& state, CredentialStore& credentials) {
  StoredRead<Settings> stored = read_settings_file(state.data_dir);
  if (!stored) return Error{stored.error()};
  Settings settings = std::move(*stored).value_or(Settings{});
  fill_keys(settings, credentials);
  return settings;
}

Settings read_settings(const AppState& state, CredentialStore& credentials) {
  Settings settings = record_or_nothing(read_settings_file(state.data_dir)).value_or(Settings{});
  fill_keys(settings, credentials);
  return settings;
}

Status write_settings(const AppState& state, CredentialStore& credentials,
                      const Settings& settings) {
  for (const auto& [id, config] : settings.providers) {
    if (!config.api_key.empty()) {
      Status stored = credentials.set(id, config.api_key);
      if (!stored) return stored;
    } else if (state.keys_given.contains(id)) {
      Status removed = credentials.remove(id);
      if (!removed) return removed;
    }
    // An empty key the page was never given (it could not be read, or the provider was not in the
    // settings it was given) is not one the user emptied: a stored key stays where it is.
  }
  return write_blank_keys(state, settings);
}

Status write_settings_adding_keys(const AppState& state, CredentialStore& credentials,
                                  const Settings& settings) {
  for (const auto& [id, config] : settings.providers) {
    if (config.api_key.empty() || credentials.get(id) == config.api_key) continue;
    Status stored = credentials.set(id, config.api_key);
    if (!stored) return stored;
  }
  return write_blank_keys(state, settings);
}

ProviderConfig provider_config_of(const Settings& settings, const std::string& provider_id) {
  auto it = settings.providers.find(provider_id);
  return it == settings.providers.end() ? ProviderConfig{} : it->second;
}

std::uint64_t clamp_timeout(std::uint64_t secs) {
  if (secs < kMinTimeoutSecs) return kMinTimeoutSecs;
  if (secs > kMaxTimeoutSecs) return kMaxTimeoutSecs;
  return secs;
}

Settings load_settings(AppState& state, CredentialStore& credentials) {
  std::lock_guard lock(state.store_lock);
  Settings settings = read_settings(state, credentials);
  state.keys_given = ids_with_keys(settings);
  return settings;
}

Result<Settings> save_settings(AppState& state, CredentialStore& credentials, Settings settings) {
  std::lock_guard lock(state.store_lock);
  settings.timeout_secs = clamp_timeout(settings.timeout_secs);
  // A file that cannot be read is never replaced: it may hold what the user set.
  StoredRead<Settings> stored = read_settings_file(state.data_dir);
  if (!stored) return Error{stored.error()};
  // The import's flag belongs to the import alone; the page's copy may be stale.
  if (*stored) settings.imported_legacy = (*stored)->imported_legacy;
  Status written = write_settings(state, credentials, settings);
  if (!written) return Error{written.error()};
  // The reply holds the keys as the next load would give them, those left alone included.
  fill_keys(settings, credentials);
  state.keys_given = ids_with_keys(settings);
  return settings;
}

}  // namespace norvex
