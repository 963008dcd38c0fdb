// Plain text on the system clipboard; nothing else (no HTML, images or clearing).
#include <memory>

#include "platform/linux/native_services.hpp"

namespace norvex {

void register_clipboard(NativeServices& natives) {
  natives.add("clipboard.writeText", [](const JsonValue& args, ReplyFn reply) {
    std::optional<std::string> text = string_arg(args, "text");
    if (!text) return reply(fail("clipboard.writeText: manca il testo da copiare."));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
    // Lets a clipboard manager keep the text after Norvex closes.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    reply(JsonValue(nullptr));
  });
  natives.add("clipboard.readText", [](const JsonValue&, ReplyFn reply) {
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        +[](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<ReplyFn> reply(static_cast<ReplyFn*>(data));
          (*reply)(JsonValue(std::string(text != nullptr ? text : "")));
        },
        new ReplyFn(std::move(reply)));
  });
}

}  // namespace norvex
