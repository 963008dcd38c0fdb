// The module WebKit loads into the page's web process (the window names the folder it is in). The
// window hands its own free memory back to the system after a quiet spell (IdleRelease); glibc in
// the web process keeps what the page's start-up and each run freed, about 2 MiB at rest, and
// only code running in that process can hand it back. This is all the module does: the page
// talks to the window through the bridge, never through here.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "shell/linux/web_process/memory_release.hpp"

namespace {

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), norvex::kReleaseFreedMemoryMessage) != 0) {
    return FALSE;
  }
  malloc_trim(0);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(norvex::kReleaseFreedMemoryMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
