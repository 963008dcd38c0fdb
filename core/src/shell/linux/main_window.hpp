// The one window: title "Norvex", 1280 x 820 at start, never smaller than 900 x 620, holding the
// web view that shows the built-in page under norvex://app/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "shell/linux/native_services.hpp"

namespace norvex {

struct MainWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Calls on_message with the text of each message that the app's own page posts to the bridge;
// messages from anything else are dropped. The window is shown and starts loading the page.
MainWindow create_main_window(GtkApplication* app, std::function<void(std::string_view)> on_message,
                              ParentWindow* dialog_parent);

// True for addresses on the page's own origin (norvex://app/...).
bool is_own_page(const char* uri);

// Serves the built-in page files under norvex:// with their MIME types and the content security
// policy; 404 for every other path.
void register_page_scheme(WebKitWebContext* context);

}  // namespace norvex
