#pragma once

// The real gateway on the local port, with the fake model service it talks to, for the command
// suites that need the gateway itself: started per test, or once per suite by the base fixture
// below.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/real_gateway.hpp"

namespace vel::commands::test {

inline constexpr const char* kLocalGatewayUrl = gateway::kLocalGatewayUrl.data();  // NUL-terminated

// In this order so that the gateway stops first, while its model service still answers.
struct LocalGateway {
  std::unique_ptr<vel::testing::FakeModelService> model;
  std::unique_ptr<vel::testing::RealGateway> gateway;
};

// Starts the model service, then the gateway on the local port with `config_patch` over the
// test openclaw.json.
inline Result<LocalGateway> start_local_gateway(nlohmann::json config_patch = nlohmann::json::object()) {
  LocalGateway local;
  auto model = vel::testing::FakeModelService::start();
  if (!model) return fail(model.error());
  local.model = std::move(*model);
  auto gateway = vel::testing::RealGateway::start({.model_base_url = local.model->base_url(),
                                                   .port = vel::testing::kDefaultGatewayPort,
                                                   .config_patch = std::move(config_patch)});
  if (!gateway) return fail(gateway.error());
  local.gateway = std::move(*gateway);
  return local;
}

// One local gateway for all tests of a suite, and per test a harness that reads the gateway's
// state folder (its openclaw.json) over its own. A suite with its own gateway settings hides
// SetUpTestSuite with one that calls start_suite_gateway(patch).
class LocalGatewaySuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_suite_gateway(nlohmann::json::object()); }
  static void TearDownTestSuite() {
    gw_.reset();
    model_.reset();
  }

  static void start_suite_gateway(nlohmann::json config_patch) {
    auto local = start_local_gateway(std::move(config_patch));
    if (!local) {
      start_error_ = local.error().display();
      return;
    }
    model_ = std::move(local->model);
    gw_ = std::move(local->gateway);
  }

  void SetUp() override {
    ASSERT_TRUE(gw_) << start_error_;
    model_->reset();
    h_.emplace(kLocalGatewayUrl, std::chrono::seconds(60));
    state_.emplace("OPENCLAW_STATE_DIR", gw_->state_dir().c_str());  // over the harness's own
  }
  void TearDown() override {
    state_.reset();
    h_.reset();
  }

  static inline std::unique_ptr<vel::testing::FakeModelService> model_;
  static inline std::unique_ptr<vel::testing::RealGateway> gw_;
  static inline std::string start_error_;
  std::optional<CommandHarness> h_;
  std::optional<vel::testing::ScopedEnv> state_;
};

// A LocalGatewaySuite whose device key and tokens live in memory instead of the Secret Service.
// A suite with its own gateway settings hides SetUpTestSuite with one that calls
// start_in_memory(patch).
class InMemoryGatewaySuite : public LocalGatewaySuite {
 protected:
  static void SetUpTestSuite() { start_in_memory(nlohmann::json::object()); }
  static void TearDownTestSuite() {
    LocalGatewaySuite::TearDownTestSuite();
    secrets_scope_.reset();
  }
  static void start_in_memory(nlohmann::json config_patch) {
    secrets_scope_.emplace(std::make_shared<platform::MemoryCredentialStore>());
    start_suite_gateway(std::move(config_patch));
  }

  static inline std::optional<platform::ScopedCredentialStore> secrets_scope_;
};

}  // namespace vel::commands::test
