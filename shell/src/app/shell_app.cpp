#include "shell_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "main_thread.hpp"
#include "main_window.hpp"
#include "single_instance.hpp"
#include "tray.hpp"
#include "vel/client/log.hpp"
#include "vel/commands/registry.hpp"
#include "vel/dispatch/acl.hpp"
#include "vel/dispatch/answer.hpp"
#include "vel/dispatch/dispatcher.hpp"
#include "vel/dispatch/opener.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "velmora_lib";

// Events for the page: handed to the main thread in the order they were emitted.
class PageEvents : public vel::commands::EventSink {
 public:
  explicit PageEvents(MainWindow** window) : window_(window) {}
  vel::VoidResult emit(std::string_view name, nlohmann::ordered_json payload) override {
    on_main_thread([window = window_, name = std::string(name), text = payload.dump()] {
      if (*window) (*window)->emit(name, text);
    });
    return {};
  }

 private:
  MainWindow** window_;  // set once the window exists
};

// The page's view of the shell: the tray's activity island (main thread, like the call).
class TrayHandle : public vel::commands::ShellHandle {
 public:
  explicit TrayHandle(Tray** tray) : tray_(tray) {}
  std::expected<void, std::string> update_island(const vel::commands::IslandTrayUpdate& update) override {
    if (!*tray_) return {};  // no tray: nothing to change
    return (*tray_)->update_island(update);
  }

 private:
  Tray** tray_;
};

// The shell's own commands that the page may call. The opener opens mail, telephone and web
// addresses in the system's handler; the others are not part of this build yet.
vel::dispatch::Answer run_builtin(std::string_view group, std::string_view command, const std::string& args_json) {
  if (group == "shell" && command == "open") {
    auto args = nlohmann::json::parse(args_json, nullptr, false);
    const std::string address = args.is_object() ? args.value("path", "") : "";
    if (auto allowed = vel::dispatch::check_opener(address); !allowed) return vel::dispatch::error_answer(allowed.error());
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      std::string text = error ? error->message : "cannot open";
      g_clear_error(&error);
      return vel::dispatch::error_answer(text);
    }
    return vel::dispatch::Answer{true, "null"};
  }
  return vel::dispatch::error_answer("Command plugin:" + std::string(group) + "|" + std::string(command) +
                                     " is not available in this build");
}

// The async runtime the commands run on: a few threads around one io_context.
struct Runtime {
  asio::io_context io{4};
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> threads;
  Runtime() {
    for (int i = 0; i < 4; ++i) threads.emplace_back([this] { io.run(); });
  }
};

}  // namespace

int run_shell(vel::CoreClient client, ShellOptions options) {
  g_set_prgname("velmora");  // a stable folder for the web view's local storage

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
  auto* runtime = new Runtime();
  auto events = std::make_shared<PageEvents>(&window);
  static Tray* tray = nullptr;
  auto* dispatcher = new vel::dispatch::Dispatcher(client, events, runtime->io.get_executor(),
                                                   std::make_shared<TrayHandle>(&tray));
  WindowHooks hooks;
  hooks.invoke = [dispatcher](std::string name, std::string args_json,
                              std::function<void(bool, std::string)> answer) {
    auto resolve = [name, answer = std::move(answer)](vel::dispatch::Answer a) {
      vel::log::get(kTarget)->debug("command {} answered ok={}", name, a.ok);
      answer(a.ok, std::move(a.json));
    };
    const vel::dispatch::Routing routing = vel::dispatch::route_call(name, {.window = "main", .local_page = true});
    switch (routing.route) {
      case vel::dispatch::Route::program_command:
        dispatcher->invoke_text(name, args_json, std::move(resolve));
        return;
      case vel::dispatch::Route::builtin:
        resolve(run_builtin(routing.group, routing.command, args_json));
        return;
      case vel::dispatch::Route::refused:
        resolve(vel::dispatch::error_answer(routing.refusal));
        return;
    }
  };
  hooks.asset = options.assets;
  window = new MainWindow(std::move(hooks), WindowOptions{.automation = options.automation});
  tray = new Tray(TrayActions{
      .show = [&window] { window->show(); },
      .island_open =
          [&window](const char* kind) {
            window->show();
            window->emit("activity-island:open", nlohmann::json(kind).dump());
          },
      .quit =
          [] {
            // Running commands are abandoned and the local gateway keeps running.
            vel::log::get(kTarget)->info("quit from the tray");
            vel::log::get(kTarget)->flush();
            std::fflush(stdout);
            std::_Exit(0);
          },
  });
  gtk_main();
  return 0;
}

}  // namespace velmora
