#include "store/app_info.hpp"

#include <mutex>

#include "base/product.hpp"
#include "store/legacy_import.hpp"
#include "store/settings.hpp"

namespace norvex {

JsonValue encode(const AppInfo& info) {
  return JsonObject{{"version", info.version},
                    {"data_dir", info.data_dir},
                    {"os", info.os},
                    {"legacy_imported", info.legacy_imported}};
}

AppInfo get_app_info(AppState& state, CredentialStore& credentials) {
  std::lock_guard lock(state.store_lock);
  AppInfo info{std::string(product::kVersion), state.data_dir.string(),
               std::string(product::kOsName), false};
  Result<Settings> read = read_settings_for_writing(state, credentials);
  // A settings file that cannot be read is left as it is, and nothing is imported in its place;
  // the user's next save says why.
  if (!read) return info;
  Settings& settings = *read;
  bool imported = false;
  if (!settings.imported_legacy) {
    // Counts as tried from here on, whatever the import finds.
    settings.imported_legacy = true;
    imported = import_from_predecessor(state, settings);
  }
  // A failure here shows again at the user's next save; this call must still answer.
  (void)write_settings_adding_keys(state, credentials, settings);
  info.legacy_imported = imported;
  return info;
}

}  // namespace norvex
