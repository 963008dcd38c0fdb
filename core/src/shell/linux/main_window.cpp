// The window and its web view: the page's origin is the only place the view may show, the bridge
// script is in the page before its own scripts, and the page's messages reach the core only
// while the view shows the app's own page.
#include "shell/linux/main_window.hpp"

#include <string>
#include <utility>

#include "base/product.hpp"
#include "shell/linux/automation.hpp"
#include "shell/linux/web_process_memory.hpp"
#include "shell/page_files.hpp"

namespace norvex {
namespace {

constexpr int kWidth = 1280, kHeight = 820;
constexpr int kMinWidth = 900, kMinHeight = 620;

struct MessageSink {
  WebKitWebView* view;
  std::function<void(std::string_view)> on_message;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* sink = static_cast<MessageSink*>(data);
  // The handler is visible to every frame of the view; only the app's own page is served.
  if (!is_own_page(webkit_web_view_get_uri(sink->view))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  sink->on_message(text);
  g_free(text);
}

bool by_link_or_form(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return true;
    default:
      return false;
  }
}

// The view shows the page itself and nothing else, whatever the page does, and opens no window;
// links meant for the browser are handed to the opener by the page before they get here. WebKit
// asks here about a change of fragment within the page too but makes it whatever the answer; the
// document and its text stay, and the page keeps links in rendered replies from making one.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && may_navigate_to(uri, by_link_or_form(action))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // Nothing is downloaded.
      if (webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
  }
  return FALSE;
}

// Start-up marks for the benchmark (norvex-automation only).
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) trace_mark("load-committed");
}

// Only the editing items stay in the context menu: no reload, history, new windows or downloads.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  static constexpr WebKitContextMenuAction kKept[] = {
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    bool keep = webkit_context_menu_item_is_separator(item);
    for (WebKitContextMenuAction k : kKept) keep = keep || action == k;
    if (!keep) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu at all
}

// A close asked for by the user (the title bar, the window manager) first lets the page write
// what it has not written yet, such as the draft of the last second: the page's
// __norvexBeforeClose() is awaited, for kCloseWaitMs at most, and the window goes when it
// answers, fails or runs late, whichever comes first. A page that defines no such function
// answers at once.
constexpr guint kCloseWaitMs = 2000;

struct Closing {
  GtkWindow* window;  // a reference of our own, so a late answer finds it still allocated
  bool page_done = false;
  int answers_due = 2;  // the page's, and the time limit's
};

void closing_answered(Closing* closing) {
  if (!std::exchange(closing->page_done, true)) gtk_window_close(closing->window);
  if (--closing->answers_due == 0) {
    g_object_unref(closing->window);
    delete closing;
  }
}

gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer view) {
  static constexpr std::string_view kBeforeClose =
      "return typeof window.__norvexBeforeClose === 'function' ? "
      "window.__norvexBeforeClose().then(() => null) : null;";
  auto* closing = static_cast<Closing*>(g_object_get_data(G_OBJECT(window), "norvex-closing"));
  if (closing != nullptr) return closing->page_done ? FALSE : TRUE;  // let it go, or still waiting
  closing = new Closing{GTK_WINDOW(g_object_ref(window))};
  g_object_set_data(G_OBJECT(window), "norvex-closing", closing);
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view), kBeforeClose.data(), gssize(kBeforeClose.size()), nullptr, nullptr,
      nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr) g_object_unref(value);
        closing_answered(static_cast<Closing*>(data));
      },
      closing);
  g_timeout_add(
      kCloseWaitMs,
      +[](gpointer data) -> gboolean {
        closing_answered(static_cast<Closing*>(data));
        return G_SOURCE_REMOVE;
      },
      closing);
  return TRUE;
}

WebKitUserContentManager* make_content_manager(MessageSink* sink) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::norvex", G_CALLBACK(on_script_message), sink);
  webkit_user_content_manager_register_script_message_handler(manager, "norvex");
  std::string allowed = std::string(kPageOrigin) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  std::string source(embedded_bridge_script());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

WebKitWebContext* make_context() {
  // Nothing of the page needs to outlive the process: no cache or site data on disk.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context);
  load_web_process_module(context);
  return context;
}

WebKitSettings* make_settings() {
  return webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE,
      "enable-write-console-messages-to-stdout", FALSE, nullptr);
}

}  // namespace

MainWindow create_main_window(GtkApplication* app, std::function<void(std::string_view)> on_message,
                              ParentWindow* dialog_parent) {
  // Lives as long as the view, which lives as long as the process.
  auto* sink = new MessageSink{nullptr, std::move(on_message)};
  WebKitWebContext* context = make_context();
  WebKitUserContentManager* manager = make_content_manager(sink);
  WebKitSettings* settings = make_settings();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, "settings",
      settings, "is-controlled-by-automation", automation_build() ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(manager);
  sink->view = view;

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(show_script_dialog), dialog_parent);
  attach_automation(context, view);

  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), std::string(product::kName).c_str());
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_widget_set_size_request(GTK_WIDGET(view), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), view);
  // Files dropped on the window do nothing: the view is no drop target.
  gtk_drag_dest_unset(GTK_WIDGET(view));

  trace_mark("view-created");
  std::string url(kPageUrl);
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return {GTK_WINDOW(window), view};
}

}  // namespace norvex
