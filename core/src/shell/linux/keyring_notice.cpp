// The warning shown when no Secret Service is reachable. Without it the providers whose keys are
// stored would just look unconfigured, and a key typed in would fail only at the next save.
#include "shell/linux/keyring_notice.hpp"

#include "base/product.hpp"
#include "os/linux/secret_service.hpp"

namespace norvex {
namespace {

constexpr const char* kNoSecretService =
    "Il portachiavi di sistema (Secret Service) non è raggiungibile: Norvex non può leggere le "
    "chiavi API salvate né salvarne di nuove, quindi i servizi che ne richiedono una risultano da "
    "configurare. Avvia GNOME Keyring o KWallet e riapri Norvex.";

}  // namespace

void warn_without_secret_service(ParentWindow parent) {
  probe_secret_service([parent = std::move(parent)](bool reachable) {
    if (!reachable)
      show_message(parent(), std::string(product::kName), kNoSecretService, "warning");
  });
}

}  // namespace norvex
