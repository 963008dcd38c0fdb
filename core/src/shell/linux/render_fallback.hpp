// Keeps the page on screen when the web view's graphics stack fails.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/linux/native_services.hpp"

namespace norvex {

// WebKit's web process aborts at start when the graphics driver cannot give it an EGL display,
// which leaves the window blank. After such a crash the page is loaded again once, drawn by
// Mesa's software renderer; a crash after that shows an error box instead of a blank window.
void keep_page_rendering(WebKitWebView* view, ParentWindow parent);

}  // namespace norvex
