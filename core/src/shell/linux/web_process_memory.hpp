// The page's web process gives back its free memory when the window does: after a quiet spell.
// WebKit loads a small module of Norvex's into that process (web_process/), found beside the
// program: in the build folder, or where the installed tree puts it.
#pragma once

#include <webkit2/webkit2.h>

namespace norvex {

// Has the context's web processes load Norvex's module. Call before the first web view starts
// one. Without the module (a program moved out of its tree) the page works the same and the web
// process keeps its free memory.
void load_web_process_module(WebKitWebContext* context);

// Asks the page's web process to hand its free memory back to the system.
void release_web_process_memory(WebKitWebView* view);

}  // namespace norvex
