// Start-up in a fixed order: native services (dialogs, clipboard, opener), the page bridge as the
// handler of page calls, the set-up step, the GtkApplication; then, once the loop is ready, the
// window and the set-up step, which creates AppState. Page messages are handled by the main loop,
// so none is served before the set-up step has returned.
#include "shell/linux/shell_app.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/product.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "os/credential_store.hpp"
#include "os/memory.hpp"
#include "shell/linux/automation.hpp"
#include "shell/linux/idle_release.hpp"
#include "shell/linux/keyring_notice.hpp"
#include "shell/linux/main_window.hpp"
#include "shell/linux/native_services.hpp"
#include "shell/linux/print.hpp"
#include "shell/linux/render_fallback.hpp"
#include "shell/linux/web_process_memory.hpp"
#include "shell/linux/zoom.hpp"
#include "store/store.hpp"
#include "wire/ascii_json.hpp"
#include "wire/call_reader.hpp"
#include "wire/delivery_pump.hpp"

namespace norvex {
namespace {

int startup_failure(const std::string& description) {
  std::fprintf(stderr, "errore durante l'avvio di Norvex: %s\n", description.c_str());
  return 1;
}

// {"batch": "[m1,m2,...]"} for the delivery function, written in ASCII (json_in_ascii) so that
// the page holds the batch, and the strings it parses from it, in 8-bit characters. The variant
// holds the text itself rather than a copy of it (a whole history is tens of megabytes).
GVariant* delivery_arguments(std::string text) {
  auto* ascii = new std::string(json_in_ascii(std::move(text)));
  GBytes* bytes = g_bytes_new_with_free_func(
      ascii->c_str(), ascii->size() + 1,  // a variant's string keeps its terminating NUL
      [](gpointer owner) { delete static_cast<std::string*>(owner); }, ascii);
  GVariant* batch = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "batch", batch);
  return g_variant_builder_end(&builder);
}

// Work posted to the main loop from any thread.
void post_to_main_loop(std::function<void()> work) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
        (*work)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)));
}

// How long the window stays quiet (no page message, no delivery) before the memory kept for reuse
// goes back to the system: long enough that the commands of one action (a save and the history
// it returns, the loads at start-up) share it, short next to the pauses between a user's runs.
constexpr guint kReleaseAfterQuietMs = 2000;

class Shell;

// One delivery on its way through WebKit.
struct Delivery {
  Shell* shell;
  std::function<void()> delivered;
};

class Shell {
 public:
  Shell() = default;

  int run();

 private:
  static void on_activate(GtkApplication*, gpointer self) { static_cast<Shell*>(self)->activate(); }
  static void delivered_cb(GObject* view, GAsyncResult* result, gpointer data);

  void activate();
  Status set_up();
  void deliver(std::string text, std::function<void()> delivered);

  NativeServices natives_;
  DeliveryPump pump_{{post_to_main_loop,
                      [this](std::string text, std::function<void()> delivered) {
                        deliver(std::move(text), std::move(delivered));
                      }},
                     Framing::JsonArray};
  CallReader bridge_{pump_.outbox(), kPageCalls, &natives_};
  ParentWindow parent_ = [this] { return window_.window; };
  GtkApplication* app_ = nullptr;
  MainWindow window_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<CredentialStore> credentials_;
  TaskRunner tasks_;
  // The page's commands read and write the data files here, never on the thread that draws the
  // window and takes input. It lives as long as the process (run_shell ends with _exit).
  SerialWorker commands_;
  std::unique_ptr<Dispatcher> dispatcher_;
  bool first_message_ = true;
  bool first_delivery_ = true;
  // The command worker's heap is its own, and only that thread can hand back its free end; the
  // page's web process is asked to do the same with its own.
  IdleRelease idle_release_{kReleaseAfterQuietMs, [this] {
                              release_freed_memory();
                              commands_.post(release_freed_memory_of_this_thread);
                              if (window_.view != nullptr) release_web_process_memory(window_.view);
                            }};
};

int Shell::run() {
  // 1. The native services, in this order.
  register_dialogs(natives_, parent_);
  register_clipboard(natives_);
  register_opener(natives_, parent_);
  register_print(
      natives_, [this] { return window_.view; }, parent_);
  // 2. and 3. The page bridge (already built around the outbox) hands commands to the dispatcher
  // that the set-up step creates in activate().

  // 4. The application. GTK would exit on its own with an English line if it had no display.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
      return startup_failure("nessun display grafico disponibile (DISPLAY non è impostato)");
    }
    return startup_failure(std::string("impossibile aprire il display «") + display + "»");
  }
  // The launcher's icon for the window where the window manager does not match it by class.
  gtk_window_set_default_icon_name(std::string(product::kAppId).c_str());
  trace_mark("gtk-init");
  app_ = gtk_application_new(std::string(product::kAppId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    std::string why = error->message;
    g_error_free(error);
    return startup_failure(why);
  }
  trace_mark("registered");
  // 5. The event loop. A second instance only asks the first to activate, then returns.
  return g_application_run(G_APPLICATION(app_), 0, nullptr);
}

void Shell::activate() {
  if (window_.window != nullptr) {
    gtk_window_present(window_.window);
    return;
  }
  trace_mark("activate");
  window_ = create_main_window(
      app_,
      [this](std::string_view text) {
        if (std::exchange(first_message_, false)) trace_mark("first-message");
        idle_release_.touch();
        bridge_.receive(text);
      },
      &parent_);
  keep_page_rendering(window_.view, parent_);
  if (Status ready = set_up(); !ready) {
    std::exit(startup_failure(ready.error()));
  }
  attach_zoom(window_.window, window_.view, state_->data_dir);
  warn_without_secret_service(parent_);
}

Status Shell::set_up() {
  std::optional<std::filesystem::path> dir = prepare_data_dir();
  if (!dir) return fail("impossibile determinare la cartella dati dell'utente");
  state_ = std::make_unique<AppState>(std::filesystem::absolute(*dir));
  credentials_ = make_credential_store();
  dispatcher_ = std::make_unique<Dispatcher>(
      command_table(), Services{state_.get(), credentials_.get()}, tasks_, &commands_);
  bridge_.attach(*dispatcher_);
  return success();
}

// The pump's delivery: the batch goes to the page as a string argument, not inside the text of a
// script, so a long reply is not scanned as script source before the page parses it.
void Shell::deliver(std::string text, std::function<void()> delivered) {
  if (window_.view == nullptr) {
    post_to_main_loop(std::move(delivered));
    return;
  }
  const TestHooks* hooks = test_hooks();
  if (hooks != nullptr && hooks->trace && first_delivery_) trace_mark("first-batch");
  static constexpr std::string_view kDeliver = "__norvexDeliver(batch);";
  // WebKit reads the arguments during the call but never takes their floating reference, so a
  // floating batch would stay allocated for good (the whole history, with every save). Holding
  // our own reference frees it after the call whether or not WebKit kept one.
  GVariant* arguments = g_variant_ref_sink(delivery_arguments(std::move(text)));
  auto* call = new Delivery{this, std::move(delivered)};
  webkit_web_view_call_async_javascript_function(window_.view, kDeliver.data(),
                                                 gssize(kDeliver.size()), arguments, nullptr,
                                                 nullptr, nullptr, &Shell::delivered_cb, call);
  g_variant_unref(arguments);
}

void Shell::delivered_cb(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> call(static_cast<Delivery*>(data));
  Shell* shell = call->shell;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value != nullptr) g_object_unref(value);
  const TestHooks* hooks = test_hooks();
  if (hooks != nullptr && hooks->trace && std::exchange(shell->first_delivery_, false)) {
    trace_mark("first-delivery");
  }
  shell->idle_release_.touch();
  call->delivered();
}

}  // namespace

int run_shell() {
  trace_mark("main");
  // Some graphics drivers show a blank window with the DMA-BUF renderer; the user's own choice
  // stays.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // The window's class is the application identifier, as the launcher's StartupWMClass says, so
  // docks group the window with its launcher.
  g_set_prgname(std::string(product::kAppId).c_str());
  g_set_application_name(std::string(product::kName).c_str());
  // The shell lives until the process ends.
  auto* shell = new Shell();
  int status = shell->run();
  // Worker threads still waiting on the network are abandoned, as nothing of theirs is pending:
  // every command wrote its files before it answered. Ending here keeps static objects from being
  // torn down under them.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace norvex
