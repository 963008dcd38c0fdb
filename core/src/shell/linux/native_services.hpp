// The native services the page uses beside the command table, registered in this order:
// dialogs, clipboard, opener, print (print.hpp). All run on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "wire/call_reader.hpp"

namespace norvex {

// The window dialogs belong to (may be null before it exists).
using ParentWindow = std::function<GtkWindow*()>;

// dialog.message, dialog.ask, dialog.save.
void register_dialogs(NativeServices& natives, ParentWindow parent);
// clipboard.writeText, clipboard.writeHtml (text/html with its plain text), clipboard.readText.
void register_clipboard(NativeServices& natives);
// opener.openUrl, within the rules of opener_rules.hpp.
void register_opener(NativeServices& natives, ParentWindow parent);

// A message box as dialog.message shows it (kind "info", "warning" or "error"), for the page and
// for the program's own notices; closed runs when it closes. In norvex-automation with
// NORVEX_TEST_NATIVE_LOG set it is recorded instead of shown, and closed runs at once.
void show_message(GtkWindow* parent, std::string title, std::string text, const std::string& kind,
                  std::function<void()> closed = {});

// The page's alert and confirm as native boxes (the web view's script-dialog signal).
gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer parent);

// norvex-automation only: when NORVEX_TEST_NATIVE_LOG is set, a dialog or the opener appends one
// JSON line {"service": ..., ...details} to that file instead of showing or launching anything,
// and returns true.
bool record_for_tests(std::string_view service, JsonObject details);

// norvex-automation only: with NORVEX_TEST_TRACE=1, writes "norvex-trace <mark> <monotonic µs>"
// to standard error (the start-up benchmark reads these).
void trace_mark(std::string_view mark);

}  // namespace norvex
