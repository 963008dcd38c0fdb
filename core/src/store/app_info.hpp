// The page's first call at every start: product version, data directory and whether the
// one-time import from the predecessor brought anything during this call. It is also where that
// import runs, and it rewrites "settings.json" on every call.
#pragma once

#include <string>

#include "json/json_value.hpp"
#include "os/credential_store.hpp"
#include "store/store.hpp"

namespace norvex {

struct AppInfo {
  std::string version;
  std::string data_dir;
  std::string os;
  bool legacy_imported = false;
};

JsonValue encode(const AppInfo& info);

// Never fails: the import is silent and a failed settings write is ignored. A settings file that
// exists but cannot be read is neither imported into nor written. Holds the store lock for the
// whole sequence.
AppInfo get_app_info(AppState& state, CredentialStore& credentials);

}  // namespace norvex
