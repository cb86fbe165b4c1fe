// The floor of the start-up measurement: a bare GTK window with a WebKitGTK view (GL off, like
// velmora's) showing a one-line page. It logs the same two moments as velmora, in the same
// line format, so that bench/startup_bench.py reads both programs alike: "main window shown"
// when the window first reaches the screen, and "page drew its first screen" when the page,
// two animation frames after it loaded, posts to its message handler.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

void log_line(const char* what) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1'000'000;
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::printf("%s.%06lldZ info bare_webview: %s\n", stamp, static_cast<long long>(micros), what);
  std::fflush(stdout);
}

constexpr const char* kPage =
    "<!doctype html><html><body><p>Hello from a bare web view.</p><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.bench.postMessage('drawn')));"
    "</script></body></html>";

void on_drawn(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool logged = false;
  if (!logged) log_line("page drew its first screen screen=bare");
  logged = true;
}

void on_first_map(GtkWidget* widget, gpointer) {
  log_line("main window shown");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_first_map), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(&on_drawn), nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "map", G_CALLBACK(&on_first_map), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
