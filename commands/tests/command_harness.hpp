#pragma once

// Runs commands the way the shell does: a CoreClient built from the environment at start-up,
// the program's task pool, and each call where the shell runs it (commands/runner.hpp). The environment is a scratch data folder,
// an empty gateway state folder, the given gateway URL and a credential-store service name of
// its own, so the device key it makes is this harness's alone (and removed at the end).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <unistd.h>

#include "vel/async/task_pool.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/config.hpp"
#include "vel/commands/registry.hpp"
#include "vel/commands/runner.hpp"
#include "vel/connection/manager.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands::test {

inline std::string unique_keyring_service(std::string_view prefix) {
  static std::atomic<int> counter{0};
  return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The environment a core is built from at start-up, in a scratch folder: a data folder, an
// empty gateway state folder, `gateway_url` (unset when null) and a credential-store service
// name of its own, so the device key and token stored under it are this environment's alone;
// both are removed at the end.
class CoreEnv {
 public:
  CoreEnv(const char* gateway_url, std::string_view service_prefix)
      : service_name_(unique_keyring_service(service_prefix)),
        data_env_("VEL_DATA_DIR", data_dir().c_str()),
        url_env_("VEL_GATEWAY_URL", gateway_url),
        service_env_("VEL_KEYRING_SERVICE", service_name_.c_str()),
        state_env_("OPENCLAW_STATE_DIR", (dir_ / "state").c_str()) {}
  ~CoreEnv() {
    for (auto account : {auth::kSigningKeyAccount, auth::kGatewayDeviceTokenAccount}) {
      if (auto entry = auth::open_credential_entry(account)) (void)entry->remove();
    }
  }
  CoreEnv(const CoreEnv&) = delete;
  CoreEnv& operator=(const CoreEnv&) = delete;

  std::filesystem::path data_dir() const { return dir_ / "data"; }

 private:
  vel::testing::TempDir dir_;
  std::string service_name_;
  vel::testing::ScopedEnv data_env_;
  vel::testing::ScopedEnv url_env_;
  vel::testing::ScopedEnv service_env_;
  vel::testing::ScopedEnv state_env_;
};

// Records the events commands emit for the page, and lets a test wait for them.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
    std::chrono::steady_clock::time_point at;  // when it was emitted
  };
  VoidResult emit(std::string_view name, nlohmann::ordered_json payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), std::move(payload), std::chrono::steady_clock::now()});
    return {};
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits until some recorded event satisfies `pred`.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (const Event& e : events())
        if (pred(e)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

class CommandHarness {
 public:
  explicit CommandHarness(const std::string& gateway_url, std::chrono::milliseconds limit = std::chrono::seconds(20))
      : limit_(limit), env_(gateway_url.c_str(), "vel-commands-test") {
    auto client = core_client_new(client_config_from_env());
    if (!client) throw std::runtime_error("core_client_new: " + client.error().display());
    client_.emplace(std::move(*client));
  }

  ~CommandHarness() {
    CoreClient client = *client_;
    auto done = boost::asio::co_spawn(
        tasks_.executor(), [client]() { return connection::teardown_connection(client); }, boost::asio::use_future);
    done.wait_for(limit_);
    // Also lets a blocking task still running (a sync worker's store read) hand its result
    // over before the task pool goes.
    tasks_.stop(limit_);
  }

  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  // Runs one command to its end, where the shell runs it.
  CommandResult run(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto result = answered->get_future();
    runner_.run(name, std::move(args), CommandContext{*client_, events_},
                [answered](CommandResult r) { answered->set_value(std::move(r)); });
    if (result.wait_for(limit_) != std::future_status::ready)
      throw std::runtime_error(std::string(name) + " did not finish");
    return result.get();
  }

  // Runs `make(client)` (a callable returning an awaitable) on the harness's threads to its end.
  template <class Make>
  auto await(Make make) {
    CoreClient client = *client_;
    auto result = boost::asio::co_spawn(tasks_.executor(), [make, client]() mutable { return make(client); },
                                        boost::asio::use_future);
    if (result.wait_for(limit_) != std::future_status::ready) throw std::runtime_error("operation did not finish");
    return result.get();
  }

  CoreClient& client() { return *client_; }
  RecordingSink& events() { return *events_; }

 private:
  std::chrono::milliseconds limit_;
  CoreEnv env_;
  std::optional<CoreClient> client_;
  std::shared_ptr<RecordingSink> events_ = std::make_shared<RecordingSink>();
  async::TaskPool tasks_;
  CommandRunner runner_{tasks_.executor()};
};

}  // namespace vel::commands::test
