// API keys in the Secret Service (GNOME Keyring, KWallet) through libsecret: one item per
// provider id, under a schema named after the application identifier.
#include <libsecret/secret.h>

#include "base/product.hpp"
#include "os/credential_store.hpp"
#include "os/linux/secret_service.hpp"

namespace norvex {
namespace {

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

// Owns the GError of one call.
class CallError {
 public:
  CallError() = default;
  CallError(const CallError&) = delete;
  CallError& operator=(const CallError&) = delete;
  ~CallError() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GError** out() { return &error_; }
  bool failed() const { return error_ != nullptr; }
  void clear() { g_clear_error(&error_); }

  // True when no Secret Service answered at all: no session bus, or nobody owns the service's
  // name and none can be started. A service that answers and says no is a refusal instead.
  bool unreachable() const {
    if (error_ == nullptr) return false;
    if (error_->domain == G_IO_ERROR) return error_->code != G_IO_ERROR_CANCELLED;
    if (error_->domain != G_DBUS_ERROR) return false;
    switch (error_->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
      default:
        return false;
    }
  }

  // The service's own words, or a plain Italian fallback when it gave none (a dismissed prompt).
  std::string detail() const {
    if (error_ != nullptr && error_->message != nullptr && error_->message[0] != '\0') {
      return error_->message;
    }
    return "operazione rifiutata";
  }

 private:
  GError* error_ = nullptr;
};

// libsecret keeps one connection to the Secret Service for the whole process. When the keyring
// went away and came back (it crashed, or the session restarted it), that connection stays broken
// and every call fails as if no service answered. So a call that finds none drops the connection
// and is made once more, on a new one.
template <class Call>
void call_reconnecting(CallError& error, Call call) {
  call(error);
  if (!error.unreachable()) return;
  secret_service_disconnect();
  error.clear();
  call(error);
}

std::string unreachable_message(const std::string& provider_id) {
  return "Impossibile salvare la chiave API di «" + provider_id +
         "»: il portachiavi di sistema (Secret Service) non è raggiungibile. Avvia GNOME Keyring "
         "o KWallet e riprova.";
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& provider_id) override {
    CallError error;
    gchar* secret = nullptr;
    call_reconnecting(error, [&](CallError& e) {
      secret = secret_password_lookup_sync(key_schema(), nullptr, e.out(), "provider",
                                           provider_id.c_str(), nullptr);
    });
    if (secret == nullptr) return std::nullopt;
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  Status set(const std::string& provider_id, const std::string& secret) override {
    CallError error;
    std::string label = std::string(product::kName) + ": chiave API di " + provider_id;
    gboolean stored = FALSE;
    call_reconnecting(error, [&](CallError& e) {
      stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                          secret.c_str(), nullptr, e.out(), "provider",
                                          provider_id.c_str(), nullptr);
    });
    if (error.unreachable()) return fail(unreachable_message(provider_id));
    if (!stored || error.failed()) {
      return fail("Impossibile salvare la chiave API di «" + provider_id +
                  "» nel portachiavi di sistema: " + error.detail());
    }
    return success();
  }

  Status remove(const std::string& provider_id) override {
    CallError error;
    call_reconnecting(error, [&](CallError& e) {
      secret_password_clear_sync(key_schema(), nullptr, e.out(), "provider", provider_id.c_str(),
                                 nullptr);
    });
    // Without any reachable Secret Service nothing can hold a key to remove; failing here would
    // keep users of key-less providers from saving any setting at all.
    if (error.unreachable()) return success();
    if (error.failed()) {
      return fail("Impossibile rimuovere la chiave API di «" + provider_id +
                  "» dal portachiavi di sistema: " + error.detail());
    }
    return success();
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

void probe_secret_service(std::function<void(bool reachable)> done) {
  using Done = std::function<void(bool)>;
  secret_service_get(
      SECRET_SERVICE_OPEN_SESSION, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        CallError error;
        SecretService* service = secret_service_get_finish(result, error.out());
        if (service != nullptr) g_object_unref(service);
        (*done)(!error.unreachable());
      },
      new Done(std::move(done)));
}

}  // namespace norvex
