// Recovery from a web process that dies under a broken graphics driver. The page is served from
// inside the program and keeps nothing that the data files do not hold, so loading it again in a
// new web process loses at most what was being typed.
#include "shell/linux/render_fallback.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/product.hpp"

namespace norvex {
namespace {

constexpr const char* kPageLost =
    "Norvex non riesce a mostrare la finestra: il motore web si è interrotto anche con il "
    "disegno software. Controlla i driver grafici (Mesa, EGL) e riapri Norvex.";

// Where Debian and most distributions put Mesa's vendor file for the EGL dispatcher (glvnd).
constexpr const char* kMesaEglVendors[] = {"/usr/share/glvnd/egl_vendor.d/50_mesa.json",
                                           "/etc/glvnd/egl_vendor.d/50_mesa.json"};

struct Recovery {
  ParentWindow parent;
  bool software_tried = false;
};

// The next web process inherits the environment: Mesa's own EGL (a failing vendor library such as
// a proprietary driver's is skipped) drawing with its software rasteriser. Set on the main
// thread, where it is read when the process is spawned.
void use_software_rendering() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  for (const char* vendor : kMesaEglVendors) {
    if (access(vendor, R_OK) == 0) {
      setenv("__EGL_VENDOR_LIBRARY_FILENAMES", vendor, 1);
      break;
    }
  }
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  trace_mark("web-process-terminated");
  if (recovery->software_tried) {
    show_message(recovery->parent(), std::string(product::kName), kPageLost, "error");
    return;
  }
  recovery->software_tried = true;
  use_software_rendering();
  // Not a reload: a page that died before its first load committed has nothing to reload.
  if (const char* uri = webkit_web_view_get_uri(view)) {
    std::string page(uri);
    webkit_web_view_load_uri(view, page.c_str());
  }
}

}  // namespace

void keep_page_rendering(WebKitWebView* view, ParentWindow parent) {
  g_signal_connect_data(
      view, "web-process-terminated", G_CALLBACK(on_terminated), new Recovery{std::move(parent)},
      +[](gpointer data, GClosure*) { delete static_cast<Recovery*>(data); }, GConnectFlags(0));
}

}  // namespace norvex
