#pragma once

// A core client in a scratch folder (home, gateway state folder, data folder), talking to the
// local gateway's address unless told another, with secrets in memory and a scripted runtime
// in place of the local gateway's command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/core_client/core_client.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/scripted_runtime.hpp"
#include "vel/testing/support.hpp"

namespace vel::local::test {

using Json = nlohmann::json;

struct LocalFixture {
  explicit LocalFixture(std::string url = std::string(gateway::kLocalGatewayUrl),
                        std::string auth_url = "http://127.0.0.1:9")
      : home_env("HOME", home.path().c_str()),
        state_env("OPENCLAW_STATE_DIR", state().c_str()),
        config_env("OPENCLAW_CONFIG_PATH", nullptr),
        scoped_store(secrets) {
    std::filesystem::create_directories(state());
    auto c = core_client_new({std::move(auth_url), std::move(url), home / "data", "en-US"});
    if (!c) throw std::runtime_error(c.error().display());
    client.emplace(std::move(*c));
    (*client)->local_runtime = runtime;
  }

  std::filesystem::path state() const { return home / "state"; }
  std::filesystem::path config_path() const { return state() / "openclaw.json"; }
  void write_config(const Json& config) const { vel::testing::write_file(config_path(), config.dump(2)); }
  Json config() const { return Json::parse(vel::testing::read_file(config_path())); }

  // Runs one operation of the client on a fresh io_context and hands back its result.
  template <class F>
  auto await(F f) {
    using Op = decltype(f(*client));
    std::optional<typename Op::value_type> out;
    CoreClient c = *client;
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { out.emplace(co_await f(c)); });
    return std::move(*out);
  }

  vel::testing::TempDir home;
  vel::testing::ScopedEnv home_env, state_env, config_env;
  std::shared_ptr<platform::MemoryCredentialStore> secrets = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_store;
  std::shared_ptr<vel::testing::ScriptedRuntime> runtime = std::make_shared<vel::testing::ScriptedRuntime>();
  std::optional<CoreClient> client;
};

using Steps = std::vector<std::string>;

}  // namespace vel::local::test
