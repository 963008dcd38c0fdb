// What the core needs from the operating system beyond files and sockets. Each operating system
// has its own implementation under core/src/platform/<os>/.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace norvex {

// The per-user application data folder (on Linux $XDG_DATA_HOME, else ~/.local/share), or
// nothing when it cannot be determined.
std::optional<std::filesystem::path> user_data_root();

// The operating system's credential store: one secret per provider id, under the application
// identifier.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, or nothing when there is none or the store cannot be read. The two need not
  // be told apart: a key that reads as nothing is never removed for it (settings.hpp).
  virtual std::optional<std::string> get(const std::string& provider_id) = 0;
  // Stores or replaces the secret; an Italian sentence when the store refuses.
  virtual Status set(const std::string& provider_id, const std::string& secret) = 0;
  // Removes the secret (no entry is not an error); an Italian sentence when the store refuses.
  virtual Status remove(const std::string& provider_id) = 0;
};

}  // namespace norvex

namespace norvex {

// The credential store of this operating system.
std::unique_ptr<CredentialStore> make_credential_store();

}  // namespace norvex
