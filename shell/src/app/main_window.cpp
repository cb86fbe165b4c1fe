#include "main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "file_drop.hpp"
#include "main_thread.hpp"
#include "vel/client/log.hpp"
#include "vel/dispatch/opener.hpp"
#include "vel/dispatch/page_languages.hpp"
#include "vel/dispatch/page_message.hpp"
#include "vel/platform/desktop_open.hpp"
#include "vel/updater/version.hpp"

namespace velmora {
namespace {

constexpr char kScheme[] = "velmora";
constexpr char kStartUri[] = "velmora://localhost/";
constexpr char kHandler[] = "velmora";
// The web process's memory limit (MiB) and how often WebKit checks it (s).
constexpr guint kWebProcessMemoryLimitMiB = 256;
constexpr double kWebProcessMemoryPollSeconds = 5;

bool is_our_uri(const char* uri) { return uri && g_str_has_prefix(uri, "velmora://"); }

// A text as a JavaScript string literal (JSON's string form is one). Our own texts are UTF-8;
// should one not be, its bytes that do not decode become U+FFFD rather than an exception.
std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Tells an automation session who drives it: our name and version, which WebKit takes as three
// numbers (0.0.0 should the build's version not be one).
void set_application_info(WebKitAutomationSession* session, const std::string& version) {
  const auto v = vel::updater::parse_version(version);
  if (!v) vel::log::get("velmora_lib")->warn("automation session without a version version={}", version);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velmora");
  webkit_application_info_set_version(info, v ? v->major : 0, v ? v->minor : 0, v ? v->patch : 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
}

}  // namespace

struct MainWindow::Impl {
  Impl(WindowHooks h, WindowOptions o) : hooks(std::move(h)), options(std::move(o)) {}
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  WindowHooks hooks;
  WindowOptions options;
  // A reference of ours on each, so that they are there to disconnect from when we go.
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;  // the toplevel: GTK's until we destroy it
  // The session of a WebDriver that drives the view (the context's; cleared when it goes).
  WebKitAutomationSession* session = nullptr;
  // Answers queued for the main thread hold it weakly: one that comes after we went is dropped.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool first_screen_logged = false;
  bool focused = false;  // the top-level window's focus as last told to the page
  std::unique_ptr<FileDrop> file_drop;

  static void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    AssetAnswer answer = impl->hooks.asset(path ? path : "/");
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Runs a script in the page (main thread only).
  void run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Answers one invoke: window.__vel.reply(id, ok, jsonText), on the main thread.
  void reply(std::int64_t id, bool ok, const std::string& value_json) {
    run_script("window.__vel && window.__vel.reply(" + std::to_string(id) + ", " + (ok ? "true" : "false") + ", " +
               js_string(value_json) + ");");
  }

  // A message from the page: {"kind":"invoke","id":N,"cmd":…,"args":{…}} as a JSON text. Only our
  // own page may call commands: a message while any other document is shown is dropped. A
  // message of any other shape is answered with an error or dropped (see page_message.hpp);
  // nothing the page sends can throw here.
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    auto* impl = static_cast<Impl*>(self);
    if (!is_our_uri(webkit_web_view_get_uri(impl->view))) {
      vel::log::get("velmora_lib")->warn("command message from a foreign page dropped");
      return;
    }
    gchar* text = jsc_value_to_string(value);
    const vel::dispatch::PageMessage message = vel::dispatch::read_page_message(text ? text : "");
    g_free(text);
    if (const auto* refusal = std::get_if<vel::dispatch::PageRefusal>(&message)) {
      impl->reply(refusal->id, false, js_string(refusal->error));
      return;
    }
    if (const auto* drawn = std::get_if<vel::dispatch::PageDrawn>(&message)) {
      // The start-up measurement reads this line; later notes (a reload) are not logged.
      if (!impl->first_screen_logged) {
        impl->first_screen_logged = true;
        vel::log::get("velmora_lib")->info("page drew its first screen screen={}", drawn->screen);
        if (impl->hooks.first_screen) impl->hooks.first_screen();
      }
      return;
    }
    const auto* call = std::get_if<vel::dispatch::PageCall>(&message);
    if (!call) {
      vel::log::get("velmora_lib")->debug("command message without an id dropped");
      return;
    }
    auto answer = [impl, alive = std::weak_ptr<bool>(impl->alive), id = call->id](bool ok, std::string value_json) {
      // Commands finish on any thread; the page is only touched from the main thread, in order.
      on_main_thread([impl, alive, id, ok, value_json = std::move(value_json)] {
        if (!alive.expired()) impl->reply(id, ok, value_json);
      });
    };
    impl->hooks.invoke(call->cmd, call->args_json, std::move(answer));
  }

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_our_uri(uri) || g_strcmp0(uri, "about:blank") == 0)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Links to the web go to the system browser (a mail link without its query, see
    // address_for_system); everything else (a dropped file, another scheme, a new window) is
    // refused.
    if (uri && vel::dispatch::is_external_link(uri) && webkit_navigation_action_is_user_gesture(action))
      (void)vel::platform::open_with_default_handler(vel::dispatch::address_for_system(uri));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The first time the window reaches the screen (the start-up measurement reads this line).
  static void on_first_map(GtkWidget* widget, gpointer) {
    vel::log::get("velmora_lib")->info("main window shown");
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&Impl::on_first_map), nullptr);
  }

  // The window manager gave the window the keyboard focus or took it away. WebKit's own focus
  // events in the page follow the view's focus inside the window, not this: the page hears it
  // as "window:focus" with true or false, once per change.
  static void on_active(GObject* window, GParamSpec*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const bool now = gtk_window_is_active(GTK_WINDOW(window));
    if (now == impl->focused) return;
    impl->focused = now;
    vel::log::get("velmora_lib")->debug("window focus focused={}", now);
    impl->emit("window:focus", now ? "true" : "false");
  }

  // Hands an event to the page (main thread only).
  void emit(std::string_view name, std::string_view payload_json) {
    run_script("window.__vel && window.__vel.emit(" + js_string(name) + ", " + js_string(payload_json) + ");");
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // Closing the window only hides it; the program lives on in the tray.
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);
    return TRUE;
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<Impl*>(self)->view;
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    set_application_info(session, impl->options.version);
    impl->forget_session();
    impl->session = session;
    g_object_add_weak_pointer(G_OBJECT(session), reinterpret_cast<gpointer*>(&impl->session));
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  }

  void forget_session() {
    if (!session) return;
    g_signal_handlers_disconnect_by_data(session, this);
    g_object_remove_weak_pointer(G_OBJECT(session), reinterpret_cast<gpointer*>(&session));
    session = nullptr;
  }
};

// Our handlers go before what they hear from, so that none of them runs on a gone Impl: the
// drop handling first (it still needs the view), then every handler connected with `this`.
// The URI scheme stays registered with the context, whose only view goes here.
MainWindow::Impl::~Impl() {
  file_drop.reset();
  forget_session();
  for (gpointer object : {static_cast<gpointer>(context), static_cast<gpointer>(content),
                          static_cast<gpointer>(view), static_cast<gpointer>(window)}) {
    if (object) g_signal_handlers_disconnect_by_data(object, this);
  }
  if (window) gtk_widget_destroy(window);  // and the view in it
  if (view) g_object_unref(view);
  if (content) g_object_unref(content);
  if (context) g_object_unref(context);
}

MainWindow::MainWindow(WindowHooks hooks, WindowOptions options)
    : impl_(std::make_unique<Impl>(std::move(hooks), std::move(options))) {
  // The web process holds one page for as long as the program runs (all day, for many): it is
  // told to keep its memory near what the page needs. Past the limit's thresholds (a third and a
  // half of it) WebKit collects garbage sooner and keeps smaller caches; the page itself needs
  // well under the limit even with thousands of messages read.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kWebProcessMemoryPollSeconds);
  WebKitWebContext* context = impl_->context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // One local page and no browsing: keep WebKit's memory caches small.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page picks its language from navigator.language: give it the user's locale settings.
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
  if (const auto tags = vel::dispatch::page_languages(names); !tags.empty()) {
    std::vector<const gchar*> list;
    for (const auto& t : tags) list.push_back(t.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }
  webkit_web_context_register_uri_scheme(context, kScheme, &Impl::serve_asset, impl_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (impl_->options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), impl_.get());
  }

  WebKitUserContentManager* content = impl_->content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  g_signal_connect(content, "script-message-received::velmora", G_CALLBACK(&Impl::on_message), impl_.get());

  impl_->view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                               "user-content-manager", content,
                                                               "is-controlled-by-automation",
                                                               impl_->options.automation ? TRUE : FALSE, nullptr)));
  // The page is a plain document: drawing it without GL keeps the web process from loading
  // the GL stack (a software renderer with its own compiler where no GPU driver is at hand).
  WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(&Impl::on_policy), impl_.get());
  g_signal_connect(impl_->view, "create", G_CALLBACK(&Impl::on_create), impl_.get());
  // The page starts loading (its web process starting) while the window is made around the view.
  webkit_web_view_load_uri(impl_->view, kStartUri);

  const vel::dispatch::WindowConfig& config = impl_->options.window;
  if (config.light_theme) {
    // Light decorations and controls whatever the desktop prefers; the page says the same.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }
  impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (impl_->options.icon_rgba) {
    const int n = impl_->options.icon_size;
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(impl_->options.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(impl_->window), icon);
    g_object_unref(icon);
  }
  gtk_window_set_title(GTK_WINDOW(impl_->window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(impl_->window), config.size.width, config.size.height);
  GdkGeometry limits{};
  limits.min_width = config.size.min_width;
  limits.min_height = config.size.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(impl_->window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(&Impl::on_delete), impl_.get());
  g_signal_connect(impl_->window, "map", G_CALLBACK(&Impl::on_first_map), nullptr);
  g_signal_connect(impl_->window, "notify::is-active", G_CALLBACK(&Impl::on_active), impl_.get());
  impl_->file_drop = std::make_unique<FileDrop>(
      impl_->view, [impl = impl_.get()](std::string_view payload) { impl->emit("window:drag", payload); });
  gtk_widget_show_all(impl_->window);
}

MainWindow::~MainWindow() = default;

void MainWindow::show() {
  gtk_widget_show(impl_->window);
  gtk_window_deiconify(GTK_WINDOW(impl_->window));
  gtk_window_present(GTK_WINDOW(impl_->window));
}

bool MainWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(impl_->window)); }
bool MainWindow::is_visible() const { return gtk_widget_get_visible(impl_->window); }
std::string MainWindow::title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(impl_->window));
  return t ? t : "";
}
void MainWindow::request_attention(bool on) {
  vel::log::get("velmora_lib")->info("window attention requested={}", on);
  gtk_window_set_urgency_hint(GTK_WINDOW(impl_->window), on);
}

void MainWindow::emit(std::string_view name, std::string_view payload_json) { impl_->emit(name, payload_json); }

GtkWidget* MainWindow::widget() const { return impl_->window; }
WebKitWebView* MainWindow::view() const { return impl_->view; }

}  // namespace velmora
