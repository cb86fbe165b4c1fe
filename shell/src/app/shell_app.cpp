#include "shell_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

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

using vel::dispatch::AppContext;

constexpr std::string_view kTarget = "velmora_lib";

// A page that never reports its first screen (it failed to load) still gets its tray this long
// after the window.
constexpr guint kTrayFallbackSeconds = 10;

// The main window as the parts made before it reach it: empty until the window is made, and
// again once it is going. Main thread only.
class WindowSlot {
 public:
  MainWindow* get() const { return window_; }
  void set(MainWindow* window) { window_ = window; }

 private:
  MainWindow* window_ = nullptr;
};

// Events for the page: queued (within a bound) and handed to the window on the main thread in
// the order they were emitted, one idle source per batch; none reach it before it exists.
std::shared_ptr<vel::dispatch::PageEventQueue> page_events(const WindowSlot& window) {
  return std::make_shared<vel::dispatch::PageEventQueue>(vel::dispatch::PageEventHooks{
      .wake = [](std::function<void()> drain) { on_main_thread(std::move(drain)); },
      .on_page_thread = [] { return g_main_context_is_owner(g_main_context_default()) == TRUE; },
      .deliver =
          [&window](const vel::dispatch::PageEvent& e) {
            if (MainWindow* w = window.get()) w->emit(e.name, e.payload_json);
          },
  });
}

// The tray's Quit: running commands are abandoned and the local gateway keeps running.
[[noreturn]] void quit_from_tray() {
  vel::log::get(kTarget)->info("quit from the tray");
  vel::log::get(kTarget)->flush();
  std::fflush(stdout);
  std::_Exit(0);
}

// The tray icon, made once the page has drawn its first screen: setting it up talks to the
// session bus synchronously, and the page's start-up should not wait behind that. An island
// update that comes before it is kept and applied when the tray is made. Main thread only.
class TraySlot {
 public:
  TraySlot(const WindowSlot& window, const AppContext& context) : window_(window), context_(context) {}
  ~TraySlot() {
    if (fallback_) g_source_remove(fallback_);
  }
  TraySlot(const TraySlot&) = delete;
  TraySlot& operator=(const TraySlot&) = delete;

  // Once the window is there: the tray is made kTrayFallbackSeconds from now at the latest.
  void start_fallback() {
    fallback_ = g_timeout_add_seconds(
        kTrayFallbackSeconds,
        [](gpointer self) -> gboolean {
          auto* slot = static_cast<TraySlot*>(self);
          slot->fallback_ = 0;
          slot->ensure();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Makes the tray, unless it is made.
  void ensure() {
    if (tray_) return;
    tray_ = make();
    vel::log::get(kTarget)->info("tray icon made");
    if (pending_) {
      if (auto done = tray_->update_island(*pending_); !done)
        vel::log::get(kTarget)->warn("tray island update failed error={}", done.error());
      pending_.reset();
    }
  }

  std::expected<void, std::string> update_island(const vel::commands::IslandTrayUpdate& update) {
    if (!tray_) {
      pending_ = update;  // applied when the tray is made
      return {};
    }
    return tray_->update_island(update);
  }

 private:
  std::unique_ptr<Tray> make() const {
    if (auto host = tray_host_present(); !host) {
      // The indicator is still made: it appears when a tray host starts later.
      vel::log::get(kTarget)->warn("failed to set up system tray icon error={}", host.error());
    }
    const WindowSlot& window = window_;
    return std::make_unique<Tray>(
        TrayActions{
            .show =
                [&window] {
                  if (MainWindow* w = window.get()) w->show();
                },
            .island_open =
                [&window](const char* kind) {
                  if (MainWindow* w = window.get()) {
                    w->show();
                    w->emit("activity-island:open", nlohmann::json(kind).dump());
                  }
                },
            .quit = quit_from_tray,
        },
        TrayOptions{.icon_rgba = context_.icon.data(),
                    .icon_size = vel::dispatch::kIconSize,
                    .icon_dir = (instance_dir() / "icons").string()});
  }

  const WindowSlot& window_;
  const AppContext& context_;
  std::unique_ptr<Tray> tray_;
  std::optional<vel::commands::IslandTrayUpdate> pending_;
  guint fallback_ = 0;  // the timer that makes the tray without a first screen
};

// The commands' view of the shell: the tray's activity island (main thread, like the call)
// and the file dialog (from any thread; shown on the main thread).
class ShellPort : public vel::commands::ShellHandle {
 public:
  ShellPort(TraySlot& tray, FileDialogOptions dialog) : tray_(tray), dialog_(std::move(dialog)) {}
  std::expected<void, std::string> update_island(const vel::commands::IslandTrayUpdate& update) override {
    return tray_.update_island(update);
  }
  void pick_files(std::function<void(PickedFiles)> done) override {
    on_main_thread([done = std::move(done), options = dialog_]() mutable { show_attach_dialog(std::move(done), options); });
  }

 private:
  TraySlot& tray_;
  FileDialogOptions dialog_;
};

// The shell's built-ins reach the window and the desktop through this port (main thread).
class WindowPort : public vel::dispatch::BuiltinPort {
 public:
  explicit WindowPort(const WindowSlot& window) : window_(window) {}
  bool window_is_focused() override { return window_.get() && window_.get()->is_focused(); }
  bool window_is_visible() override { return window_.get() && window_.get()->is_visible(); }
  std::string window_title() override { return window_.get() ? window_.get()->title() : std::string(); }
  void request_attention(std::optional<vel::dispatch::Attention> kind) override {
    if (MainWindow* w = window_.get()) w->request_attention(kind.has_value());
  }
  std::expected<void, std::string> open_address(const std::string& address) override {
    return vel::platform::open_with_default_handler(address);
  }
  void emit_to_page(const std::string& name, const std::string& payload_json) override {
    if (MainWindow* w = window_.get()) w->emit(name, payload_json);
  }

 private:
  const WindowSlot& window_;
};

// The built-ins' updater: the release server's manifest, and the executable read at start-up.
class ReleaseUpdater : public vel::dispatch::UpdaterPort {
 public:
  explicit ReleaseUpdater(vel::updater::UpdaterOptions options) : updater_(std::move(options)) {}
  vel::updater::UpdateResult<std::optional<vel::updater::Update>> check() override { return updater_.check(); }
  vel::updater::UpdateResult<void> install_found() override { return updater_.install_found(); }

 private:
  vel::updater::Updater updater_;
};

// The build's manifest address and key, or under the test switch the test's.
vel::updater::UpdaterOptions updater_options(const ShellOptions& options, const AppContext& context) {
  return with_test_hooks({.endpoint = context.updater.endpoint,
                          .pubkey = context.updater.pubkey,
                          .current_version = context.version,
                          .target = vel::platform::current_exe().value_or(std::filesystem::path())},
                         options.test);
}

FileDialogOptions dialog_options(const ShellOptions& options) { return {.scripted_answer = options.test.pick_files}; }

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

// The windowed program once this launch is the one instance and the display is open. Its parts
// are made in the order of the members, each from those before it, and go in the reverse order:
// the window first. Main thread only.
class ShellApp {
 public:
  ShellApp(vel::CoreClient client, const ShellOptions& options)
      : context_(vel::dispatch::generate_context_on_big_stack()),
        tray_(window_slot_, context_),
        dispatcher_(std::move(client), page_events(window_slot_), tasks_.executor(),
                    std::make_shared<ShellPort>(tray_, dialog_options(options))),
        window_port_(window_slot_),
        updater_(updater_options(options, context_)),
        builtins_({context_.product_name, context_.version, context_.identifier}, window_port_, &updater_),
        // Our one window, labelled "main", shows only our own page.
        router_(dispatcher_, builtins_),
        window_(window_hooks(options), window_options(options)) {
    window_slot_.set(&window_);
    tray_.start_fallback();
    if (options.test.automation) quit_on_test_signal();
  }

  // Before any part goes, the parts made before the window stop seeing it and the pool's threads
  // stop: no command runs on while the parts it reaches go.
  ~ShellApp() {
    window_slot_.set(nullptr);
    tasks_.stop();
  }

  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // A second launch asked for the window.
  void show_window() { window_.show(); }

 private:
  WindowHooks window_hooks(const ShellOptions& options) {
    return {.invoke =
                [this](std::string name, std::string args_json, std::function<void(bool, std::string)> answer) {
                  router_.call(name, args_json, [answer = std::move(answer)](vel::dispatch::Answer a) {
                    answer(a.ok, std::move(a.json));
                  });
                },
            .asset = options.assets,
            .first_screen = [this] { tray_.ensure(); }};
  }

  WindowOptions window_options(const ShellOptions& options) const {
    return {.window = context_.window,
            .icon_rgba = context_.icon.data(),
            .icon_size = vel::dispatch::kIconSize,
            .automation = options.test.automation,
            .version = context_.version};
  }

  const AppContext context_;
  vel::async::TaskPool tasks_;
  WindowSlot window_slot_;
  TraySlot tray_;
  vel::dispatch::Dispatcher dispatcher_;
  WindowPort window_port_;
  ReleaseUpdater updater_;
  vel::dispatch::Builtins builtins_;
  vel::dispatch::CallRouter router_;
  MainWindow window_;
};

}  // namespace

int run_shell(vel::CoreClient client, ShellOptions options) {
  g_set_prgname("velmora");  // a stable folder for the web view's local storage

  std::optional<ShellApp> app;  // made below, read on the main thread only
  auto claimed = claim_instance(instance_dir(), [&app] {
    on_main_thread([&app] {
      vel::log::get(kTarget)->info("a second launch: showing the window");
      if (app) app->show_window();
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
  app.emplace(std::move(client), options);
  gtk_main();
  return 0;
}

}  // namespace velmora
