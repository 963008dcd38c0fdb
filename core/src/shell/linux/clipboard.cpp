// The system clipboard: plain text, or a formatted document as HTML together with its plain text.
// Nothing else (no images or clearing). What is written is marked as storable: when Norvex quits,
// GtkApplication's shutdown hands it to the desktop's clipboard manager, if one runs, which keeps
// it for pasting after Norvex has gone.
#include <memory>

#include "shell/linux/native_services.hpp"

namespace norvex {
namespace {

// What clipboard.writeHtml offers, kept until another owner takes the clipboard.
struct FormattedContent {
  std::string html;
  std::string text;
};

enum TargetKind : guint { kHtmlTarget, kTextTarget };

void give_formatted(GtkClipboard*, GtkSelectionData* selection, guint kind, gpointer owner) {
  const auto* content = static_cast<const FormattedContent*>(owner);
  if (kind == kHtmlTarget) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(content->html.data()),
                           gint(content->html.size()));
  } else {
    gtk_selection_data_set_text(selection, content->text.data(), gint(content->text.size()));
  }
}

void drop_formatted(GtkClipboard*, gpointer owner) {
  delete static_cast<FormattedContent*>(owner);
}

// text/html, for word processors, online documents and mail clients, and the usual text targets
// (UTF8_STRING, text/plain…) for everything else.
bool offer_formatted(GtkClipboard* clipboard, std::unique_ptr<FormattedContent> content) {
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string("text/html"), 0, kHtmlTarget);
  gtk_target_list_add_text_targets(targets, kTextTarget);
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(targets, &count);
  gtk_target_list_unref(targets);
  bool offered = gtk_clipboard_set_with_data(clipboard, table, guint(count), give_formatted,
                                             drop_formatted, content.get());
  gtk_target_table_free(table, count);
  // On success the clipboard owns the content and drops it when another owner comes.
  if (offered) content.release();
  return offered;
}

}  // namespace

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
  natives.add("clipboard.writeHtml", [](const JsonValue& args, ReplyFn reply) {
    std::optional<std::string> html = string_arg(args, "html");
    std::optional<std::string> text = string_arg(args, "text");
    if (!html || !text) return reply(fail("clipboard.writeHtml: manca il documento da copiare."));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    auto content = std::make_unique<FormattedContent>(FormattedContent{*html, *text});
    if (!offer_formatted(clipboard, std::move(content))) {
      return reply(fail("gli appunti di sistema non sono disponibili."));
    }
    // Every target may be kept by a clipboard manager after Norvex closes.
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
