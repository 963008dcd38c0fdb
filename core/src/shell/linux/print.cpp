// The print dialog is shown without a nested main loop, as every other dialog: the printing
// itself then runs on WebKit's print operation, which reports when it has finished.
#include "shell/linux/print.hpp"

#include <gtk/gtkunixprint.h>

#include <memory>
#include <string>

#include "shell/linux/automation.hpp"

namespace norvex {
namespace {

// WebKit lays out and draws the pages itself, so it does what these ask of the dialog.
constexpr auto kPrintCapabilities = GtkPrintCapabilities(
    GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
    GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF |
    GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT);

// Runs one print at a time, in callbacks on the main loop. A print goes from print_page through
// the dialog, or through the printer listing when a test path is set, to start(), and ends in
// on_finished. busy_ spans that whole way, so every early exit after it is set must clear it, or
// each later print would be refused.
class Printing {
 public:
  Printing(PrintedView view, ParentWindow parent)
      : view_(std::move(view)), parent_(std::move(parent)) {}

  void print_page(std::string document_name, ReplyFn reply);

 private:
  // What a signal handler needs to go on with the print. The dialog and the print operation each
  // get a Job of their own, and the reply moves from the first to the second.
  struct Job {
    Printing* printing;
    ReplyFn reply;
    // Empty means the print succeeded.
    std::string failure;
  };
  struct FileTarget {
    Printing* printing;
    ReplyFn reply;
    std::string path;
    // A reference of our own, taken during the listing and released once the name has been read.
    GtkPrinter* printer = nullptr;
  };

  void show_dialog(const std::string& document_name, ReplyFn reply);
  void print_to_file(const std::string& path, ReplyFn reply);
  void start(GtkPrintSettings* settings, GtkPageSetup* page_setup, ReplyFn reply);

  static void on_dialog_response(GtkDialog* dialog, int response, gpointer data);
  static gboolean on_printer_listed(GtkPrinter* printer, gpointer data);
  static void on_printers_listed(gpointer data);
  static void on_failed(WebKitPrintOperation*, GError* error, gpointer data);
  static void on_finished(WebKitPrintOperation* operation, gpointer data);

  PrintedView view_;
  ParentWindow parent_;
  bool busy_ = false;
  // The dialog's last choices (printer, copies, paper), offered again by the next print.
  GtkPrintSettings* settings_ = nullptr;
  // Both are owned references, null until a dialog is first confirmed.
  GtkPageSetup* page_setup_ = nullptr;
};

// GTK's file printer writes <output-dir>/<output-basename>.pdf unless it holds a whole address,
// as the dialog keeps one after a print: then the folder chosen last stays, with this document's
// name.
void name_output_file(GtkPrintSettings* settings, const std::string& document_name) {
  if (document_name.empty()) return;
  const gchar* kept = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  if (kept == nullptr) {
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, document_name.c_str());
    return;
  }
  const gchar* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
  // Anything but "ps", in either case, gets "pdf", a missing format included.
  const char* extension = format != nullptr && g_ascii_strcasecmp(format, "ps") == 0 ? "ps" : "pdf";
  gchar* folder = g_path_get_dirname(kept);
  gchar* name = g_uri_escape_string(document_name.c_str(), nullptr, FALSE);
  std::string uri = std::string(folder) + "/" + name + "." + extension;
  g_free(name);
  g_free(folder);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
}

// The reply is true once printed, false when the dialog was cancelled or only recorded, and a
// failure otherwise.
void Printing::print_page(std::string document_name, ReplyFn reply) {
  if (busy_) return reply(fail("Una stampa è già in corso."));
  if (view_() == nullptr) return reply(fail("La finestra non è ancora pronta."));
  const TestHooks* hooks = test_hooks();
  // With a test path the call is recorded and still printed, to that file; without one, a recorded
  // call ends here as a cancelled dialog would.
  if (hooks != nullptr && hooks->print_path) {
    record_for_tests("print.page", {{"documentName", JsonValue(document_name)},
                                    {"path", JsonValue(*hooks->print_path)}});
    return print_to_file(*hooks->print_path, std::move(reply));
  }
  if (record_for_tests("print.page", {{"documentName", JsonValue(document_name)}})) {
    return reply(JsonValue(false));
  }
  show_dialog(document_name, std::move(reply));
}

void Printing::show_dialog(const std::string& document_name, ReplyFn reply) {
  busy_ = true;
  GtkWidget* dialog = gtk_print_unix_dialog_new("Stampa", parent_());
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  // Works on a copy, so that a cancelled dialog leaves the remembered settings without this
  // document's name.
  GtkPrintSettings* offered =
      settings_ != nullptr ? gtk_print_settings_copy(settings_) : gtk_print_settings_new();
  name_output_file(offered, document_name);
  gtk_print_unix_dialog_set_settings(unix_dialog, offered);
  g_object_unref(offered);
  if (page_setup_ != nullptr) gtk_print_unix_dialog_set_page_setup(unix_dialog, page_setup_);
  gtk_print_unix_dialog_set_manual_capabilities(unix_dialog, kPrintCapabilities);
  gtk_print_unix_dialog_set_embed_page_setup(unix_dialog, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Freed by on_dialog_response, which destroys the dialog on both its paths and so gets no second
  // response.
  auto* job = new Job{this, std::move(reply), {}};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
  gtk_widget_show(dialog);
}

void Printing::on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  Printing& self = *job->printing;
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog);
  // Closing the dialog counts as cancelling: only OK goes on, and only with a printer selected.
  if (response != GTK_RESPONSE_OK || printer == nullptr) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    self.busy_ = false;
    return job->reply(JsonValue(false));
  }
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog);  // a new one
  // start() is handed settings but no printer, so the choice travels in them by name.
  gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
  GtkPageSetup* page_setup = gtk_print_unix_dialog_get_page_setup(unix_dialog);
  if (self.settings_ != nullptr) g_object_unref(self.settings_);
  if (self.page_setup_ != nullptr) g_object_unref(self.page_setup_);
  self.settings_ = settings;
  // The page setup belongs to the dialog, so it needs a reference before the dialog is destroyed.
  self.page_setup_ = GTK_PAGE_SETUP(g_object_ref(page_setup));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  self.start(self.settings_, self.page_setup_, std::move(job->reply));
}

// The test build's way round the dialog: GTK's own file printer, writing a PDF.
void Printing::print_to_file(const std::string& path, ReplyFn reply) {
  busy_ = true;
  auto* target = new FileTarget{this, std::move(reply), path};
  // FALSE means the call does not wait for the listing. The last callback runs when the listing is
  // over, whether or not a printer was found, and so is the one that frees target.
  gtk_enumerate_printers(&Printing::on_printer_listed, target, &Printing::on_printers_listed,
                         FALSE);
}

gboolean Printing::on_printer_listed(GtkPrinter* printer, gpointer data) {
  auto* target = static_cast<FileTarget*>(data);
  // FALSE passes on to the next printer; the one wanted is virtual, printing to a file, and takes
  // PDF.
  if (!gtk_printer_is_virtual(printer) || !gtk_printer_accepts_pdf(printer)) return FALSE;
  target->printer = GTK_PRINTER(g_object_ref(printer));
  return TRUE;  // enough: the listing ends
}

void Printing::on_printers_listed(gpointer data) {
  std::unique_ptr<FileTarget> target(static_cast<FileTarget*>(data));
  Printing& self = *target->printing;
  if (target->printer == nullptr) {
    self.busy_ = false;
    return target->reply(fail("Nessuna stampante su file disponibile."));
  }
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, gtk_printer_get_name(target->printer));
  g_object_unref(target->printer);
  gchar* uri = g_filename_to_uri(target->path.c_str(), nullptr, nullptr);
  if (uri != nullptr) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  // No page setup is given, and settings_ stays as it was, so a test print does not change what
  // the dialog offers next.
  self.start(settings, nullptr, std::move(target->reply));
  g_object_unref(settings);
}

// Expects busy_ to be set already. The view is asked for again because time has passed since
// print_page checked it.
void Printing::start(GtkPrintSettings* settings, GtkPageSetup* page_setup, ReplyFn reply) {
  WebKitWebView* view = view_();
  if (view == nullptr) {
    busy_ = false;
    return reply(fail("La finestra non è ancora pronta."));
  }
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, settings);
  if (page_setup != nullptr) webkit_print_operation_set_page_setup(operation, page_setup);
  // Shared by both handlers: on_failed only writes to it, and on_finished frees it and drops the
  // operation's reference.
  auto* job = new Job{this, std::move(reply), {}};
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job);
  webkit_print_operation_print(operation);
}

void Printing::on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  // The fallback text must not be empty, or on_finished would report success.
  static_cast<Job*>(data)->failure = error != nullptr ? error->message : "errore sconosciuto";
}

// Follows "failed" when printing failed.
void Printing::on_finished(WebKitPrintOperation* operation, gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  // Cleared before the reply, so a new print asked for in answer to it is not refused.
  job->printing->busy_ = false;
  g_object_unref(operation);
  if (!job->failure.empty()) return job->reply(fail(job->failure));
  job->reply(JsonValue(true));
}

}  // namespace

void register_print(NativeServices& natives, PrintedView view, ParentWindow parent) {
  // Lives as long as the process.
  auto* printing = new Printing(std::move(view), std::move(parent));
  natives.add("print.page", [printing](const JsonValue& args, ReplyFn reply) {
    // Without a documentName the empty string leaves the output name in the settings untouched.
    printing->print_page(string_arg(args, "documentName").value_or(""), std::move(reply));
  });
}

}  // namespace norvex
