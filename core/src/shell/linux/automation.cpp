// norvex-automation: the app as WebKitWebDriver drives it in the end-to-end tests. WebKitWebDriver
// starts this binary, asks the web context for an automation session, and the session's
// create-web-view is answered with the app's own web view. The page also gets its test handle
// (page/testing/hooks.js): this binary serves its own main.js, the page bundled with the handle.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/product.hpp"
#include "shell/linux/automation.hpp"

namespace norvex {

// Generated from page/testing/ for this binary alone.
std::span<const EmbeddedFile> embedded_testing_files();

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(product::kName).c_str());
  webkit_application_info_set_version(info, 2, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

TestHooks read_hooks() {
  TestHooks hooks;
  if (const char* log = std::getenv("NORVEX_TEST_NATIVE_LOG")) hooks.native_log = log;
  if (const char* ask = std::getenv("NORVEX_TEST_ASK"))
    hooks.ask_answer = std::strcmp(ask, "no") != 0;
  if (const char* path = std::getenv("NORVEX_TEST_SAVE_PATH")) hooks.save_path = path;
  if (const char* path = std::getenv("NORVEX_TEST_PRINT_PATH")) hooks.print_path = path;
  if (const char* trace = std::getenv("NORVEX_TEST_TRACE"))
    hooks.trace = std::strcmp(trace, "1") == 0;
  return hooks;
}

}  // namespace

bool automation_build() {
  return true;
}

void attach_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The driver ends a session by closing its browsing context: that closes the window and so
  // ends the app. (The shipped app ignores "close": the page may not close its window.)
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   nullptr);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

std::span<const EmbeddedFile> automation_page_files() {
  return embedded_testing_files();
}

const TestHooks* test_hooks() {
  static const TestHooks hooks = read_hooks();
  return &hooks;
}

}  // namespace norvex
