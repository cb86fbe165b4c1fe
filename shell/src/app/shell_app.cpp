#include "shell_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "file_dialog.hpp"
#include "main_thread.hpp"
#include "main_window.hpp"
#include "single_instance.hpp"
#include "tray.hpp"
#include "vel/async/task_pool.hpp"
#include "vel/client/log.hpp"
#include "vel/dispatch/answer.hpp"
#include "vel/dispatch/app_context.hpp"
#include "vel/dispatch/builtins.hpp"
#include "vel/dispatch/call_router.hpp"
#include "vel/dispatch/dispatcher.hpp"
#include "vel/dispatch/page_events.hpp"
#include "vel/platform/desktop_open.hpp"
#include "vel/platform/process.hpp"
#include "vel/updater/updater.hpp"

namespace velmora {
namespace {

constexpr std::string_view kTarget = "velmora_lib";

// Events for the page: queued (within a bound) and handed to the window on the main thread in
// the order they were emitted, one idle source per batch. `window` is set once it exists.
std::shared_ptr<vel::dispatch::PageEventQueue> page_events(MainWindow** window) {
  return std::make_shared<vel::dispatch::PageEventQueue>(vel::dispatch::PageEventHooks{
      .wake = [](std::function<void()> drain) { on_main_thread(std::move(drain)); },
      .on_page_thread = [] { return g_main_context_is_owner(g_main_context_default()) == TRUE; },
      .deliver =
          [window](const vel::dispatch::PageEvent& e) {
            if (*window) (*window)->emit(e.name, e.payload_json);
          },
  });
}

// The tray icon, made once the page has drawn its first screen: setting it up talks to the
// session bus synchronously, and the page's start-up should not wait behind that. An island
// update that comes before it is kept and applied when the tray is made. Main thread only.
struct TraySlot {
  Tray* tray = nullptr;
  std::optional<vel::commands::IslandTrayUpdate> pending;
  std::function<Tray*()> make;  // cleared once used

  void ensure() {
    if (tray || !make) return;
    tray = std::exchange(make, nullptr)();
    vel::log::get(kTarget)->info("tray icon made");
    if (pending) {
      if (auto done = tray->update_island(*pending); !done)
        vel::log::get(kTarget)->warn("tray island update failed error={}", done.error());
      pending.reset();
    }
  }
};

// The commands' view of the shell: the tray's activity island (main thread, like the call)
// and the file dialog (from any thread; shown on the main thread).
class ShellPort : public vel::commands::ShellHandle {
 public:
  ShellPort(TraySlot* tray, FileDialogOptions dialog) : tray_(tray), dialog_(std::move(dialog)) {}
  std::expected<void, std::string> update_island(const vel::commands::IslandTrayUpdate& update) override {
    if (!tray_->tray) {
      tray_->pending = update;  // applied when the tray is made
      return {};
    }
    return tray_->tray->update_island(update);
  }
  void pick_files(std::function<void(PickedFiles)> done) override {
    on_main_thread([done = std::move(done), options = dialog_]() mutable { show_attach_dialog(std::move(done), options); });
  }

 private:
  TraySlot* tray_;
  FileDialogOptions dialog_;
};

// The shell's built-ins reach the window and the desktop through this port (main thread).
class WindowPort : public vel::dispatch::BuiltinPort {
 public:
  explicit WindowPort(MainWindow** window) : window_(window) {}
  bool window_is_focused() override { return *window_ && (*window_)->is_focused(); }
  bool window_is_visible() override { return *window_ && (*window_)->is_visible(); }
  std::string window_title() override { return *window_ ? (*window_)->title() : std::string(); }
  void request_attention(std::optional<vel::dispatch::Attention> kind) override {
    if (*window_) (*window_)->request_attention(kind.has_value());
  }
  std::expected<void, std::string> open_address(const std::string& address) override {
    return vel::platform::open_with_default_handler(address);
  }
  void emit_to_page(const std::string& name, const std::string& payload_json) override {
    if (*window_) (*window_)->emit(name, payload_json);
  }

 private:
  MainWindow** window_;
};

// The built-ins' updater: the release server's manifest, and the executable read at start-up.
class ReleaseUpdater : public vel::dispatch::UpdaterPort {
 public:
  explicit ReleaseUpdater(vel::updater::UpdaterOptions options) : updater_(std::move(options)) {}
  vel::updater::UpdateResult<std::optional<vel::updater::Update>> check() override { return updater_.check(); }
  vel::updater::UpdateResult<void> install(const vel::updater::Update& update) override {
    return updater_.install(update);
  }

 private:
  vel::updater::Updater updater_;
};

// The build's manifest address and key, or under the test switch the test's.
vel::updater::UpdaterOptions updater_options(const ShellOptions& options, const vel::dispatch::AppContext& context) {
  return with_test_hooks({.endpoint = context.updater.endpoint,
                          .pubkey = context.updater.pubkey,
                          .current_version = context.version,
                          .target = vel::platform::current_exe().value_or(std::filesystem::path())},
                         options.test);
}

FileDialogOptions dialog_options(const ShellOptions& options) { return {.scripted_answer = options.test.pick_files}; }

// The tray's Quit: running commands are abandoned and the local gateway keeps running.
[[noreturn]] void quit_from_tray() {
  vel::log::get(kTarget)->info("quit from the tray");
  vel::log::get(kTarget)->flush();
  std::fflush(stdout);
  std::_Exit(0);
}

// Test builds only (with --automation): a test cannot open the tray's menu, so SIGUSR2 takes the same
// Quit path. Handled on the main loop, where the menu's item would run it. (SIGUSR1 is taken:
// WebKit's JavaScript engine suspends threads with it, and a stray one crashes the process.)
void quit_on_test_signal() {
  g_unix_signal_add(
      SIGUSR2,
      [](gpointer) -> gboolean {
        vel::log::get(kTarget)->info("quit requested by SIGUSR2 (automation)");
        quit_from_tray();
      },
      nullptr);
}

}  // namespace

int run_shell(vel::CoreClient client, ShellOptions options) {
  g_set_prgname("velmora");  // a stable folder for the web view's local storage

  // Never destroyed, like everything the window and the tray point into.
  const auto* context = new vel::dispatch::AppContext(vel::dispatch::generate_context_on_big_stack());

  MainWindow* window = nullptr;
  auto claimed = claim_instance(instance_dir(), [&window] {
    on_main_thread([&window] {
      vel::log::get(kTarget)->info("a second launch: showing the window");
      if (window) window->show();
    });
  });
  if (!claimed) {
    std::fprintf(stderr, "failed to run the application: %s\n", claimed.error().display().c_str());
    std::fflush(stderr);
    std::abort();
  }
  if (std::holds_alternative<SecondLaunch>(*claimed)) {
    vel::log::get(kTarget)->info("another instance runs; it shows its window");
    return 0;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    vel::log::get(kTarget)->error("velmora: cannot open display");
    std::fprintf(stderr, "velmora: cannot open display\n");
    return 1;
  }

  // Never destroyed: the process ends while worker threads may still run.
  auto* tasks = new vel::async::TaskPool();
  auto events = page_events(&window);
  auto* tray = new TraySlot();
  auto* dispatcher = new vel::dispatch::Dispatcher(client, events, tasks->executor(),
                                                   std::make_shared<ShellPort>(tray, dialog_options(options)));
  auto* port = new WindowPort(&window);
  auto* updater = new ReleaseUpdater(updater_options(options, *context));
  auto* builtins =
      new vel::dispatch::Builtins({context->product_name, context->version, context->identifier}, *port, updater);
  // Our one window, labelled "main", shows only our own page.
  auto* router = new vel::dispatch::CallRouter(*dispatcher, *builtins);
  WindowHooks hooks;
  hooks.invoke = [router](std::string name, std::string args_json, std::function<void(bool, std::string)> answer) {
    router->call(name, args_json,
                 [answer = std::move(answer)](vel::dispatch::Answer a) { answer(a.ok, std::move(a.json)); });
  };
  hooks.asset = options.assets;
  hooks.first_screen = [tray] { tray->ensure(); };
  const vel::dispatch::WindowConfig& w = context->window;
  window = new MainWindow(std::move(hooks), WindowOptions{.width = w.width,
                                                          .height = w.height,
                                                          .min_width = w.min_width,
                                                          .min_height = w.min_height,
                                                          .title = w.title,
                                                          .light_theme = w.light_theme,
                                                          .icon_rgba = context->icon.data(),
                                                          .icon_size = vel::dispatch::kIconSize,
                                                          .automation = options.test.automation});
  tray->make = [&window, context] {
    if (auto host = tray_host_present(); !host) {
      // The indicator is still made: it appears when a tray host starts later.
      vel::log::get(kTarget)->warn("failed to set up system tray icon error={}", host.error());
    }
    return new Tray(TrayActions{
        .show = [&window] { window->show(); },
        .island_open =
            [&window](const char* kind) {
              window->show();
              window->emit("activity-island:open", nlohmann::json(kind).dump());
            },
        .quit = quit_from_tray,
    }, TrayOptions{.icon_rgba = context->icon.data(), .icon_size = vel::dispatch::kIconSize,
                   .icon_dir = (instance_dir() / "icons").string()});
  };
  // A page that never reports its first screen (it failed to load) still gets its tray.
  g_timeout_add_seconds(
      10,
      [](gpointer slot) -> gboolean {
        static_cast<TraySlot*>(slot)->ensure();
        return G_SOURCE_REMOVE;
      },
      tray);
  if (options.test.automation) quit_on_test_signal();
  gtk_main();
  return 0;
}

}  // namespace velmora
