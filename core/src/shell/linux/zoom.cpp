#include "shell/linux/zoom.hpp"

#include <cstdio>
#include <optional>

#include "shell/linux/zoom_level.hpp"

namespace norvex {
namespace {

struct Zoom {
  WebKitWebView* view;
  std::filesystem::path data_dir;
  unsigned percent;
};

// The level a zoom key asks for, or nothing for any other key. Ctrl alone or with Shift: on
// layouts where plus is a shifted key, Ctrl+plus arrives with Shift.
std::optional<unsigned> wanted_level(const GdkEventKey* event, unsigned current) {
  GdkModifierType mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  if ((mods & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return std::nullopt;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return zoom_in(current);
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return zoom_out(current);
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:  // keypad 0 with Num Lock off
      return kDefaultZoomPercent;
    default:
      return std::nullopt;
  }
}

void apply(Zoom& zoom, unsigned percent) {
  zoom.percent = percent;
  webkit_web_view_set_zoom_level(zoom.view, percent / 100.0);
}

// Runs before the web view sees the key, so the page's text boxes never get these keys.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& zoom = *static_cast<Zoom*>(data);
  std::optional<unsigned> level = wanted_level(event, zoom.percent);
  if (!level) return FALSE;
  if (*level != zoom.percent) {
    apply(zoom, *level);
    // The zoom already shows; a level that could not be kept is only lost at the next start.
    if (Status kept = write_zoom_percent(zoom.data_dir, *level); !kept) {
      std::fprintf(stderr, "Norvex: %s\n", kept.error().c_str());
    }
  }
  return TRUE;
}

}  // namespace

void attach_zoom(GtkWindow* window, WebKitWebView* view, std::filesystem::path data_dir) {
  // Lives as long as the window, which lives as long as the process.
  auto* zoom = new Zoom{view, std::move(data_dir), kDefaultZoomPercent};
  apply(*zoom, read_zoom_percent(zoom->data_dir));
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), zoom);
}

}  // namespace norvex
