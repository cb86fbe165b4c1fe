#pragma once

// The window `main` with the web view that shows our page, served from the embedded assets
// under velmora://localhost/. The page reaches the program only through the message handler
// "velmora" (commands) and receives events through window.__vel.emit; nothing else is let in:
// navigation outside our scheme is refused (web links go to the system browser) and new windows
// are never opened. When the window gains or loses the keyboard focus the page hears
// "window:focus" with true or false; files dragged onto it from another program reach the page
// as "window:drag" (file_drop.hpp), never as a document the view loads.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/dispatch/app_context.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

// One asset answer for a request to velmora://localhost/<path>.
struct AssetAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers (the CSP on HTML)
};

struct WindowHooks {
  // A command call from the page: `name`, its JSON argument text, and where the answer goes
  // (called on any thread; `ok` false carries the error text). Called on the main thread.
  std::function<void(std::string name, std::string args_json,
                     std::function<void(bool ok, std::string value_json)> reply)>
      invoke;
  // The embedded asset for a path ("/" or "/assets/index-1a2b.js"). Called on the main thread.
  std::function<AssetAnswer(std::string_view path)> asset;
  // The page has painted its first screen (once per run; main thread). May be empty.
  std::function<void()> first_screen;
};

struct WindowOptions {
  vel::dispatch::WindowConfig window;  // its title, size and theme
  // The window's icon: icon_size × icon_size pixels of 8-bit RGBA, or none. Read while the
  // window lives.
  const unsigned char* icon_rgba = nullptr;
  int icon_size = 0;
  bool automation = false;  // let WebKitWebDriver drive the view (test-only switch)
  std::string version;      // the program's ("0.6.48"), as an automation session is told
};

class MainWindow {
 public:
  MainWindow(WindowHooks hooks, WindowOptions options = {});
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Show, unminimise, focus — each tried even when an earlier one did nothing.
  void show();
  bool is_focused() const;
  bool is_visible() const;
  std::string title() const;
  // Sets or clears the urgency hint (the desktop's way of asking for attention).
  void request_attention(bool on);
  // Hands an event to the page (main thread). `payload_json` is a JSON text.
  void emit(std::string_view name, std::string_view payload_json);

  GtkWidget* widget() const;
  WebKitWebView* view() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
