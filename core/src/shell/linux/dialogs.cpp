// Native message boxes, yes/no questions and the save-file chooser. Every dialog is shown
// without a nested main loop and answers its call when it closes.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/product.hpp"
#include "shell/linux/automation.hpp"
#include "shell/linux/native_services.hpp"

namespace norvex {
namespace {

// The label is a borrowed pointer, so it must outlive the box being built; the callers here pass
// string literals.
struct Button {
  const char* label;
  int response;
};

// Filled by position in the functions below, so changing the order of the fields means changing
// each of those initialisers.
struct Box {
  std::string text;
  std::string title;
  GtkMessageType type;
  std::vector<Button> buttons;
  int default_response;
};

using Done = std::function<void(int response)>;

// A missing or unknown kind gives the fallback: a question without a kind keeps the question icon,
// while "warning" replaces it.
GtkMessageType message_type(const std::optional<std::string>& kind, GtkMessageType fallback) {
  if (kind == "info") return GTK_MESSAGE_INFO;
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return fallback;
}

// Shows a modal box; done runs once, with GTK_RESPONSE_DELETE_EVENT when it is closed otherwise.
void show_box(GtkWindow* parent, const Box& box, Done done) {
  // The text goes in as an argument of "%s", so a percent sign in it is shown as it is and not
  // read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), box.type,
      GTK_BUTTONS_NONE, "%s", box.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  for (const Button& b : box.buttons)
    gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.response);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), box.default_response);
  // The callback lives on the heap because this function returns while the box is still open. The
  // signal connection owns it, and the connection's destroy notifier frees it.
  auto* pending = new Done(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        Done& done = *static_cast<Done*>(data);
        // Emptied before it is called, so the notifier that follows the destroy finds nothing left
        // to run. With OK pressed, done gets GTK_RESPONSE_OK once; if the parent window is
        // destroyed first, no response arrives and the notifier makes the call instead.
        if (done) std::exchange(done, nullptr)(response);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      pending,
      +[](gpointer data, GClosure*) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        if (*done) (*done)(GTK_RESPONSE_DELETE_EVENT);
      },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

// Only a missing title, or one that is not a string, gets the product name; an empty string is
// kept.
std::string title_or_default(const JsonValue& args) {
  return string_arg(args, "title").value_or(std::string(product::kName));
}

JsonObject box_details(const Box& box) {
  return {{"title", JsonValue(box.title)}, {"text", JsonValue(box.text)}};
}

// The reply is sent when the box closes, however that happens, so the page can wait for it.
void message(GtkWindow* parent, const JsonValue& args, ReplyFn reply) {
  show_message(parent, title_or_default(args), string_arg(args, "text").value_or(""),
               string_arg(args, "kind").value_or("info"), [reply] { reply(JsonValue(nullptr)); });
}

// Only the Yes button answers true: No, Escape and closing the window all give false. Yes is also
// the default response, so Enter accepts.
void ask(GtkWindow* parent, const JsonValue& args, ReplyFn reply) {
  Box box{string_arg(args, "text").value_or(""),
          title_or_default(args),
          message_type(string_arg(args, "kind"), GTK_MESSAGE_QUESTION),
          {{"No", GTK_RESPONSE_NO}, {"Sì", GTK_RESPONSE_YES}},
          GTK_RESPONSE_YES};
  // When the call is recorded no window opens, and the answer set for the tests is returned at
  // once.
  if (record_for_tests("dialog.ask", box_details(box))) {
    return reply(JsonValue(test_hooks()->ask_answer));
  }
  show_box(parent, box, [reply](int response) { reply(JsonValue(response == GTK_RESPONSE_YES)); });
}

// filters: [{name, extensions: ["md", ...]}]; entries that are not of that shape are skipped.
void add_filters(GtkFileChooser* chooser, const JsonValue* filters) {
  if (filters == nullptr || filters->as_array() == nullptr) return;
  for (const JsonValue& f : *filters->as_array()) {
    std::optional<std::string> name = string_arg(f, "name");
    const JsonValue* extensions = f.find("extensions");
    if (!name || extensions == nullptr || extensions->as_array() == nullptr) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name->c_str());
    for (const JsonValue& e : *extensions->as_array()) {
      if (const std::string* ext = e.as_string()) {
        // "md" becomes "*.md", while "" and "*" both match every file. The joined string is a
        // temporary that lasts until the call ends, which is long enough here.
        gtk_file_filter_add_pattern(filter,
                                    ext->empty() || *ext == "*" ? "*" : ("*." + *ext).c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Answers with the chosen path and writes no file itself; a cancelled chooser leaves the result at
// its default value.
void save(GtkWindow* parent, const JsonValue& args, ReplyFn reply) {
  std::optional<std::string> proposed = string_arg(args, "defaultPath");
  if (record_for_tests(
          "dialog.save",
          {{"defaultPath", proposed ? JsonValue(*proposed) : JsonValue()},
           {"filters", args.find("filters") ? *args.find("filters") : JsonValue(JsonArray{})}})) {
    // An unset or empty path stands for a cancelled chooser and answers null.
    const auto& path = test_hooks()->save_path;
    return reply(path && !path->empty() ? JsonValue(*path) : JsonValue(nullptr));
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Salva", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Salva", "_Annulla");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // A bare proposed name starts in the user's documents (else home), not wherever the process
  // happened to start.
  std::filesystem::path p(proposed.value_or(""));
  // "/tmp/a/notes.md" opens /tmp/a with notes.md as the name. "notes.md" has no folder to use, and
  // "sub/notes.md" is relative, so its "sub" is dropped and only the name is kept.
  std::string folder = p.is_absolute() && p.has_parent_path() ? p.parent_path().string() : "";
  if (folder.empty()) {
    // Null when the desktop has no documents folder configured, hence the step to the home folder.
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    folder = documents != nullptr ? documents : g_get_home_dir();
  }
  gtk_file_chooser_set_current_folder(fc, folder.c_str());
  if (!p.filename().empty()) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
  add_filters(fc, args.find("filters"));
  auto* pending = new ReplyFn(std::move(reply));
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     // Takes back the reply allocated before the signal was connected, so it is
                     // freed when the handler ends.
                     std::unique_ptr<ReplyFn> reply(static_cast<ReplyFn*>(data));
                     JsonValue result;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         result = JsonValue(std::string(file));
                         g_free(file);
                       }
                     }
                     (*reply)(std::move(result));
                     // Unlike a widget dialog, the native chooser belongs to whoever created it.
                     // This drops that reference, which kept it alive while it was on screen.
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

// Also the path behind dialog.message. The closed callback may be empty, and it runs once the box
// is gone or, when the call is recorded, before this function returns.
void show_message(GtkWindow* parent, std::string title, std::string text, const std::string& kind,
                  std::function<void()> closed) {
  Box box{std::move(text),
          std::move(title),
          message_type(kind, GTK_MESSAGE_INFO),
          {{"OK", GTK_RESPONSE_OK}},
          GTK_RESPONSE_OK};
  JsonObject details = box_details(box);
  details.emplace_back("kind", JsonValue(kind));
  if (record_for_tests("dialog.message", std::move(details))) {
    if (closed) closed();
    return;
  }
  show_box(parent, box, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
}

// The parent function is stored and called for each request, so a dialog attaches to the window
// that exists then, not to the one at registration.
void register_dialogs(NativeServices& natives, ParentWindow parent) {
  natives.add("dialog.message",
              [parent](const JsonValue& args, ReplyFn reply) { message(parent(), args, reply); });
  natives.add("dialog.ask",
              [parent](const JsonValue& args, ReplyFn reply) { ask(parent(), args, reply); });
  natives.add("dialog.save",
              [parent](const JsonValue& args, ReplyFn reply) { save(parent(), args, reply); });
}

// Returning TRUE tells WebKit that the app handles the dialog; FALSE leaves it to WebKit's own.
// parent_fn points to a ParentWindow that must live as long as the signal connection.
gboolean show_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer parent_fn) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    return FALSE;  // prompt and leave-page questions keep the web view's own boxes
  }
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  Box box{webkit_script_dialog_get_message(dialog), std::string(product::kName),
          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
          confirm ? std::vector<Button>{{"Annulla", GTK_RESPONSE_CANCEL}, {"OK", GTK_RESPONSE_OK}}
                  : std::vector<Button>{{"OK", GTK_RESPONSE_OK}},
          GTK_RESPONSE_OK};
  if (record_for_tests(confirm ? "confirm" : "alert", box_details(box))) {
    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, test_hooks()->ask_answer);
    return TRUE;
  }
  // The page waits until the box closes; the dialog object is kept until then.
  webkit_script_dialog_ref(dialog);
  GtkWindow* parent = (*static_cast<ParentWindow*>(parent_fn))();
  show_box(parent, box, [dialog, confirm](int response) {
    // The answer has to be set before the close, which lets the page's script go on, and the unref
    // comes last because it may free the dialog. A box closed without a button counts as Cancel.
    // Alerts skip the first step, since only a confirm carries an answer.
    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
  return TRUE;
}

}  // namespace norvex
