// The page's zoom from the keyboard: Ctrl+plus (also Ctrl+= and the keypad's plus), Ctrl+minus
// and Ctrl+0 set the web view's zoom level between 50 % and 200 %, and the level is kept in the
// data folder for the next start (zoom_level.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace norvex {

// Sets the kept level on the view and handles the zoom keys of the window from then on.
void attach_zoom(GtkWindow* window, WebKitWebView* view, std::filesystem::path data_dir);

}  // namespace norvex
