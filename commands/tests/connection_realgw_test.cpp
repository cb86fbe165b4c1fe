// The connection commands against the real gateway on the local port, with the device key
// and token in the real Secret Service.
#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/real_gateway.hpp"

namespace vel::commands {
namespace {

TEST(ConnectionCommandsRealGateway, ConnectKeepsTheDeviceTokenAndReconnectsWithIt) {
  auto model = vel::testing::FakeModelService::start();
  ASSERT_TRUE(model) << model.error();
  auto gw = vel::testing::RealGateway::start(
      {.model_base_url = (*model)->base_url(), .port = vel::testing::kDefaultGatewayPort});
  ASSERT_TRUE(gw) << gw.error();

  test::CommandHarness h("ws://127.0.0.1:18789");
  vel::testing::ScopedEnv state("OPENCLAW_STATE_DIR", (*gw)->state_dir().c_str());
  auto status = [&](const char* name) {
    auto r = h.run(name);
    return r ? r->dump() : r.error().display();
  };
  EXPECT_EQ(status("gateway_status"), R"({"kind":"disconnected"})");
  EXPECT_EQ(status("connect_gateway"), R"({"kind":"connected"})");
  auto token = auth::load_gateway_device_token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(*token && (*token)->size() >= 32);  // issued at pairing, kept in the Secret Service
  EXPECT_EQ(status("connect_gateway"), R"({"kind":"connected"})");
  EXPECT_EQ(status("disconnect_gateway"), R"({"kind":"disconnected"})");
  EXPECT_EQ(status("connect_gateway"), R"({"kind":"connected"})");  // now with the device token
  EXPECT_EQ(status("disconnect_gateway"), R"({"kind":"disconnected"})");
  EXPECT_EQ(status("disconnect_gateway"), R"({"kind":"disconnected"})");
}

}  // namespace
}  // namespace vel::commands
