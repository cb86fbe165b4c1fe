#pragma once

// A LocalGatewayRuntime whose every answer is set by the test, recording what was asked of it
// in order, for the code that manages the local gateway through that seam (provisioning, safe
// repair, the model refresh, start and stop, the preparation of a local connect). The safe
// restart's reply is the command line's output, read as the real runtime reads it.
//
//   auto runtime = std::make_shared<ScriptedRuntime>();
//   runtime->script.ensure = fail(CoreError::internal("not today"));
//   client->local_runtime = runtime;
//   ...
//   EXPECT_EQ(runtime->calls(), (std::vector<std::string>{"installed", "ensure"}));
//
// The calls' names: installed, version, install, reinstall, restart, ensure, stop,
// safe_restart_help, safe_restart. Set the script before handing the runtime to the code under
// test; the record may be read at any time.

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/gateway/cli/safe_restart.hpp"
#include "vel/gateway/process/runtime.hpp"

namespace vel::testing {

class ScriptedRuntime final : public gateway::LocalGatewayRuntime {
 public:
  struct Script {
    bool installed = true;
    std::optional<std::string> version;  // what `openclaw --version` printed
    VoidResult install, reinstall, restart, ensure, stop;
    std::string safe_restart_help;           // `openclaw gateway restart --help`
    std::optional<std::string> safe_restart;  // its output; none: the command line could not be run
  };
  // One start of the gateway (restart, ensure, reinstall), with what it was told.
  struct Launch {
    std::string call;
    gateway::GatewayLaunch launch;
  };

  Script script;

  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  int count(std::string_view call) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
  }
  std::vector<Launch> launches() const {
    std::lock_guard lock(mu_);
    return launches_;
  }
  // The versions asked of install and reinstall, in order.
  std::vector<std::string> versions() const {
    std::lock_guard lock(mu_);
    return versions_;
  }

  boost::asio::awaitable<bool> openclaw_installed() override {
    note("installed");
    co_return script.installed;
  }
  boost::asio::awaitable<std::optional<std::string>> openclaw_version() override {
    note("version");
    co_return script.version;
  }
  boost::asio::awaitable<VoidResult> install_openclaw(std::string version) override {
    note("install", std::move(version));
    co_return script.install;
  }
  boost::asio::awaitable<VoidResult> reinstall_openclaw(std::string version, gateway::GatewayLaunch launch) override {
    note("reinstall", std::move(version), launch);
    co_return script.reinstall;
  }
  boost::asio::awaitable<VoidResult> restart_local_gateway(gateway::GatewayLaunch launch) override {
    note("restart", std::nullopt, launch);
    co_return script.restart;
  }
  boost::asio::awaitable<VoidResult> ensure_local_gateway_running(gateway::GatewayLaunch launch) override {
    note("ensure", std::nullopt, launch);
    co_return script.ensure;
  }
  boost::asio::awaitable<VoidResult> stop() override {
    note("stop");
    co_return script.stop;
  }
  boost::asio::awaitable<std::string> safe_restart_help_text() override {
    note("safe_restart_help");
    co_return script.safe_restart_help;
  }
  boost::asio::awaitable<std::optional<gateway::SafeRestartResponse>> request_safe_restart() override {
    note("safe_restart");
    if (!script.safe_restart) co_return std::nullopt;
    co_return gateway::parse_safe_restart_response(*script.safe_restart);
  }

 private:
  void note(std::string call, std::optional<std::string> version = std::nullopt,
            std::optional<gateway::GatewayLaunch> launch = std::nullopt) {
    std::lock_guard lock(mu_);
    if (version) versions_.push_back(std::move(*version));
    if (launch) launches_.push_back({call, *launch});
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<Launch> launches_;
  std::vector<std::string> versions_;
};

}  // namespace vel::testing
