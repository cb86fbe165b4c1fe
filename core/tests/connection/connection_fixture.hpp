/*
 * Gives connection tests a core client whose home, state folder and credentials are all scratch
 * ones, plus a short text form for results. Constructing the fixture sets the environment and the
 * credential store first and builds the client last.
 */
#pragma once

#include <gtest/gtest.h>

#include "vel/auth/keychain.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/connection/manager.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/fake_gateway.hpp"
#include "vel/testing/support.hpp"

namespace vel::connection::test {

// A core client in a scratch folder, talking to `url`, with secrets in memory.
struct ClientFixture {
  explicit ClientFixture(std::string url)
      : home_env("HOME", home.path().c_str()),
        state_env("OPENCLAW_STATE_DIR", (home / "state").c_str()),
        config_env("OPENCLAW_CONFIG_PATH", nullptr),
        scoped_store(store) {
    auto c = core_client_new({"http://127.0.0.1:9", std::move(url), home / "data", "en-US"});
    // Throws because gtest's ASSERT macros return from the function and can't be used in a
    // constructor.
    if (!c) throw std::runtime_error(c.error().display());
    client.emplace(std::move(*c));
  }

  // The stored device token, whichever gateway it is bound to.
  std::optional<std::string> device_token() const {
    auto raw = store->peek(auth::keyring_service_name(), auth::kGatewayDeviceTokenAccount);
    if (!raw) return std::nullopt;
    return auth::parse_stored_device_token(*raw).token;
  }

  // Members are built in this order and destroyed in reverse: the folder must precede the
  // variables naming it, the store its scope, and the client goes first.
  vel::testing::TempDir home;
  vel::testing::ScopedEnv home_env, state_env, config_env;
  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_store;
  std::optional<CoreClient> client;
};

inline std::string text_of(const auto& r) { return r ? std::string("ok") : r.error().display(); }

}  // namespace vel::connection::test
