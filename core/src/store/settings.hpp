// The user's preferences: "settings.json" for everything but the API keys, which live in the
// operating system's credential store. Every Settings handed out carries the keys filled in, so
// no other part of the program deals with the credential store.
//
// A key leaves the credential store only when the page was given it and sends it back empty: the
// user emptied that field. The page also sends empty keys it was never given: keys that could not
// be read (the keyring was not running yet, or locked), and providers the settings it was given
// did not list. Those leave the stored key alone. So the process remembers which keys it last
// handed to the page (AppState::keys_given), at load_settings and in every save's reply; a reply
// also carries the keys that were left alone, read again, so the page catches up once they can
// be read.
#pragma once

#include <string>

#include "base/result.hpp"
#include "os/credential_store.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace norvex {

inline constexpr std::uint64_t kMinTimeoutSecs = 10;
inline constexpr std::uint64_t kMaxTimeoutSecs = 900;

// The stored settings, or the defaults when the file is missing, unreadable or invalid; keys
// filled in from the credential store where the file has none. The caller holds the store lock.
Settings read_settings(const AppState& state, CredentialStore& credentials);

// The same for a caller that will write the settings back: a file that exists but cannot be read
// gives its reading sentence instead of the defaults, so that it is never replaced.
Result<Settings> read_settings_for_writing(const AppState& state, CredentialStore& credentials);

// Keys into the credential store (a non-empty key is stored; an empty one is removed when the page
// had been given that key), then the file with every key blanked. When the credential store
// refuses, the file is not written. The caller holds the store lock.
Status write_settings(const AppState& state, CredentialStore& credentials,
                      const Settings& settings);

// The same file write for a record that was read with read_settings and changed only by adding
// keys: keys the credential store does not already hold are stored, and nothing is removed from
// it. A key that read as empty because the store could not be read is thus never taken for one
// the user removed. The caller holds the store lock.
Status write_settings_adding_keys(const AppState& state, CredentialStore& credentials,
                                  const Settings& settings);

// The configuration of one provider, or every member at its default when there is none.
ProviderConfig provider_config_of(const Settings& settings, const std::string& provider_id);

std::uint64_t clamp_timeout(std::uint64_t secs);

// The commands: they take the store lock themselves.
Settings load_settings(AppState& state, CredentialStore& credentials);
// Clamps the timeout, keeps the stored imported_legacy, writes; returns the record as stored,
// keys included (those left alone are read again).
Result<Settings> save_settings(AppState& state, CredentialStore& credentials, Settings settings);

}  // namespace norvex
