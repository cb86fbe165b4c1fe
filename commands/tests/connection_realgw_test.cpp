// The connection commands against the real gateway on the local port, with the device key
// and token in the real Secret Service.
#include <gtest/gtest.h>

#include "local_gateway.hpp"
#include "vel/auth/keychain.hpp"

namespace vel::commands {
namespace {

TEST(ConnectionCommandsRealGateway, ConnectKeepsTheDeviceTokenAndReconnectsWithIt) {
  auto local = test::start_local_gateway();
  ASSERT_TRUE(local) << local.error();

  test::CommandHarness h(test::kLocalGatewayUrl);
  vel::testing::ScopedEnv state("OPENCLAW_STATE_DIR", local->gateway->state_dir().c_str());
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
