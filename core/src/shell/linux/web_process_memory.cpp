#include "shell/linux/web_process_memory.hpp"

#include <filesystem>
#include <system_error>

#include "shell/linux/native_services.hpp"
#include "shell/linux/web_process/memory_release.hpp"

namespace norvex {
namespace {

// The module's folder, relative to the program's own: the installed tree's first, then the build
// folder's. Only these two: WebKit loads every module in the folder it is given, so the folder is
// never taken from the environment or the working folder.
std::filesystem::path module_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const char* relative : {NORVEX_WEB_PROCESS_INSTALLED_DIR, NORVEX_WEB_PROCESS_BUILD_DIR}) {
    std::filesystem::path folder = (program.parent_path() / relative).lexically_normal();
    if (std::filesystem::is_directory(folder, error)) return folder;
  }
  return {};
}

void on_released(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (reply == nullptr) {  // no module loaded, or the web process went away meanwhile
    g_error_free(error);
    return;
  }
  trace_mark("web-memory-released");
  g_object_unref(reply);
}

}  // namespace

void load_web_process_module(WebKitWebContext* context) {
  const std::filesystem::path folder = module_folder();
  if (!folder.empty()) webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

void release_web_process_memory(WebKitWebView* view) {
  webkit_web_view_send_message_to_page(view,
                                       webkit_user_message_new(kReleaseFreedMemoryMessage, nullptr),
                                       nullptr, on_released, nullptr);
}

}  // namespace norvex
