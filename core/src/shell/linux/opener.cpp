// Opens an allowed address with the system's default handler (the browser for web addresses).
#include <memory>

#include "shell/linux/native_services.hpp"
#include "shell/opener_rules.hpp"

namespace norvex {

// Each path answers the page once: a refused or recorded address at once, a launched one when the
// launch ends.
void register_opener(NativeServices& natives, ParentWindow parent) {
  natives.add("opener.openUrl", [parent](const JsonValue& args, ReplyFn reply) {
    std::optional<std::string> url = string_arg(args, "url");
    if (!url) return reply(fail("opener.openUrl: manca l'indirizzo."));
    // The rules come before the test record, so a refused address is never recorded as opened.
    if (Status allowed = check_openable_url(*url); !allowed) return reply(fail(allowed.error()));
    if (record_for_tests("opener.openUrl", {{"url", JsonValue(*url)}})) {
      return reply(JsonValue(nullptr));
    }
    // Asked for at each call, since the window may not exist when the service is registered;
    // without one the default display serves.
    GtkWindow* window = parent();
    GdkDisplay* display =
        window != nullptr ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(display);
    // The launch ends after this handler has returned, so the reply moves to the heap and the
    // callback's unique_ptr frees it, on success and failure alike.
    g_app_info_launch_default_for_uri_async(
        url->c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<ReplyFn> reply(static_cast<ReplyFn*>(data));
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) {
            (*reply)(JsonValue(nullptr));
            return;
          }
          std::string why = error != nullptr ? error->message : "";
          g_clear_error(&error);
          (*reply)(fail("Impossibile aprire l'indirizzo: " + why));
        },
        new ReplyFn(std::move(reply)));
    g_object_unref(launch);
  });
}

}  // namespace norvex
