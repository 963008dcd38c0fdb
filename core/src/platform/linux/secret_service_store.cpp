// API keys in the Secret Service (GNOME Keyring, KWallet) through libsecret: one item per
// provider id, under a schema named after the application identifier.
#include <libsecret/secret.h>

#include "lib/platform.hpp"
#include "lib/product.hpp"

namespace norvex {
namespace {

// Static, so the returned pointer stays valid for every call; the entry with a null name ends the
// attribute list.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.quendry.norvex",
      SECRET_SCHEMA_NONE,
      {{"provider", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. A null
// error gives an empty text.
std::string describe(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "";
  if (error != nullptr) g_error_free(error);
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  // A missing key and a failed lookup both come back as nullopt; the error is freed and its text
  // is not passed on.
  std::optional<std::string> get(const std::string& provider_id) override {
    GError* error = nullptr;
    // Blocks the calling thread until the service answers. The last nullptr ends the list of
    // attribute pairs.
    gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "provider",
                                                provider_id.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
    if (secret == nullptr) return std::nullopt;
    // Copied first, because the buffer belongs to libsecret and has to go back through its own
    // free function.
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  Status set(const std::string& provider_id, const std::string& secret) override {
    GError* error = nullptr;
    std::string label = std::string(product::kName) + ": chiave API di " + provider_id;
    // The provider attribute is what get and remove search by; the label is only what a keyring
    // manager displays. Storing again for the same provider replaces the item.
    gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                                 label.c_str(), secret.c_str(), nullptr, &error,
                                                 "provider", provider_id.c_str(), nullptr);
    if (!stored || error != nullptr) {
      return fail("Impossibile salvare la chiave API nel portachiavi di sistema: " +
                  describe(error));
    }
    return success();
  }

  Status remove(const std::string& provider_id) override {
    GError* error = nullptr;
    secret_password_clear_sync(key_schema(), nullptr, &error, "provider", provider_id.c_str(),
                               nullptr);
    // Only an error counts as failure. The call also returns false when nothing matched, so its
    // result is ignored and removing a key that was never stored succeeds.
    if (error != nullptr) {
      return fail("Impossibile rimuovere la chiave API dal portachiavi di sistema: " +
                  describe(error));
    }
    return success();
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace norvex
