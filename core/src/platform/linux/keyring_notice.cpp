// The warning shown when no Secret Service is reachable. Without it the providers whose keys are
// stored would just look unconfigured, and a key typed in would fail only at the next save.
#include "platform/linux/keyring_notice.hpp"

#include "lib/product.hpp"
#include "platform/linux/secret_service.hpp"

namespace norvex {
namespace {

constexpr const char* kNoSecretService =
    "Il portachiavi di sistema (Secret Service) non è raggiungibile: Norvex non può leggere le "
    "chiavi API salvate né salvarne di nuove, quindi i servizi che ne richiedono una risultano da "
    "configurare. Avvia GNOME Keyring o KWallet e riapri Norvex.";

void show_warning(GtkWindow* parent) {
  const std::string title(product::kName);
  if (record_for_tests("dialog.message", {{"title", JsonValue(title)},
                                          {"text", JsonValue(kNoSecretService)},
                                          {"kind", JsonValue("warning")}})) {
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", kNoSecretService);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace

void warn_without_secret_service(ParentWindow parent) {
  probe_secret_service([parent = std::move(parent)](bool reachable) {
    if (!reachable) show_warning(parent());
  });
}

}  // namespace norvex
