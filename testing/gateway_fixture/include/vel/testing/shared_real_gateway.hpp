#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vel/client/error.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/real_gateway.hpp"

namespace vel::testing {

struct SharedRealGatewayOptions {
  // 0: any port (a free one when it starts here). kDefaultGatewayPort for callers that need
  // the local gateway itself (the program offers its shared token only there); such suites
  // are marked LOCAL_GATEWAY_PORT (vel_add_test).
  std::uint16_t port = 0;
};

// One real gateway (and the fake model service it talks to) per test program: started by
// the first get(), stopped when the program's tests are done. Start-up takes ~10 s and
// ~0.5 GB, so tests share it and each uses its own session keys (unique_name()).
class SharedRealGateway {
 public:
  // The shared pair, or why it could not start (the same error again for later callers). The
  // first caller picks the port; a later caller that names another port gets an error.
  static Result<SharedRealGateway*> get(SharedRealGatewayOptions options = {});

  RealGateway& gateway() { return *gateway_; }
  FakeModelService& model() { return *model_; }

 private:
  friend class SharedRealGatewayEnvironment;
  static void shut_down();

  std::unique_ptr<FakeModelService> model_;
  std::unique_ptr<RealGateway> gateway_;
};

// Fixture for tests against the shared gateway. SetUp fails the test (never skips) when the
// gateway is not installed or does not start, and resets the fake model's script and records.
class RealGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override;

  RealGateway& gateway() { return shared_->gateway(); }
  FakeModelService& model() { return shared_->model(); }

  // "<prefix>-<suite>-<test>-<n>", lower-case letters, digits and '-': a session key or
  // label no other test uses.
  std::string unique_name(std::string_view prefix = "t");

 private:
  SharedRealGateway* shared_ = nullptr;
};

}  // namespace vel::testing
