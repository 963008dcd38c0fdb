/* The floor of a WebKitGTK desktop window: the least a GTK 3 + webkit2gtk-4.1 program does to
 * show one page that posts one message through a script message handler and gets one answer.
 * bench/shell_startup.mjs builds it (cc, pkg-config) and starts it beside Norvex and Chromium,
 * so the start-up time and memory of Norvex are read against what the toolkit alone costs.
 *
 * Its web view is set up as Norvex sets up its own (an ephemeral context, the document-viewer
 * cache model, no page cache, WebKit's DMA-BUF renderer turned off), so that the floor is the
 * least such a window costs and a difference from Norvex is what Norvex itself adds.
 * FLOOR_WEBKIT_DEFAULTS=1 keeps WebKit's defaults instead (the default context, which keeps data
 * on disk, the web-browser cache model, the page cache, the DMA-BUF renderer), to show what those
 * settings are worth.
 *
 * On standard error it writes the same marks as norvex-automation with NORVEX_TEST_TRACE=1
 * ("norvex-trace <name> <g_get_monotonic_time() µs>"): "main" when the program starts and
 * "first-delivery" when the answer's script has run in the page, the moment Norvex marks when
 * the script that carried get_app_info's reply has run.
 *
 * Build: cc -O2 floor_window.c -o floor_window $(pkg-config --cflags --libs webkit2gtk-4.1) */
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body><p id=\"reply\">…</p><script>"
    "window.answer = (text) => { document.getElementById('reply').textContent = text; };"
    "window.webkit.messageHandlers.floor.postMessage('{\"id\":1,\"cmd\":\"get_app_info\"}');"
    "</script></body></html>";

static void mark(const char *name) {
  fprintf(stderr, "norvex-trace %s %lld\n", name, (long long)g_get_monotonic_time());
}

static void on_answered(GObject *view, GAsyncResult *result, gpointer unused) {
  (void)unused;
  JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                          result, NULL);
  if (value != NULL) g_object_unref(value);
  mark("first-delivery");
}

/* The one answer goes back the way Norvex sends its replies: a function call whose argument is
 * the reply's text. */
static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *message,
                       gpointer view) {
  (void)manager;
  (void)message;
  static const char kAnswer[] = "answer(text);";
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "text",
                        g_variant_new_string("{\"id\":1,\"ok\":{\"version\":\"0\"}}"));
  GVariant *arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kAnswer, -1, arguments,
                                                 NULL, NULL, NULL, on_answered, NULL);
  g_variant_unref(arguments);
}

static gboolean webkit_defaults(void) {
  const char *defaults = g_getenv("FLOOR_WEBKIT_DEFAULTS");
  return defaults != NULL && g_str_equal(defaults, "1");
}

static GtkWidget *make_view(WebKitUserContentManager *manager) {
  if (webkit_defaults()) return webkit_web_view_new_with_user_content_manager(manager);
  WebKitWebContext *context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings *settings = webkit_settings_new_with_settings("enable-page-cache", FALSE, NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, "settings", settings,
                                            NULL));
  g_object_unref(settings);
  return view;
}

int main(int argc, char **argv) {
  mark("main");
  if (!webkit_defaults()) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  GtkWidget *view = make_view(manager);
  g_signal_connect(manager, "script-message-received::floor", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(manager, "floor");

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
