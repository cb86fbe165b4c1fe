// The pairing commands against the real gateway on the local port, with the device key and
// token in the real Secret Service: a setup code from the gateway's own command line pairs this
// device, the issued device token is stored and accepted on the next connect, and unpairing
// forgets it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "local_gateway.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/connection/manager.hpp"
#include "vel/protocol/gateway_connection.hpp"
#include "vel/connection/setup_code.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;

constexpr const char* kLocalUrl = test::kLocalGatewayUrl;

std::string answer(const CommandResult& r) { return r ? r->dump() : "error: " + r.error().display(); }

std::optional<std::string> stored_token() {
  auto t = auth::load_gateway_device_token();
  if (!t) throw std::runtime_error("keyring: " + t.error().display());
  return *t;
}

// The JSON object `openclaw qr --json` printed (the CLI may print other lines around it).
Json qr_output(const std::string& out) {
  auto first = out.find('{');
  auto last = out.rfind('}');
  if (first == std::string::npos || last == std::string::npos) return nullptr;
  return Json::parse(out.substr(first, last - first + 1), nullptr, false);
}

// A setup code as an operator's console asks the gateway for one, over an admin connection.
boost::asio::awaitable<Result<Json>> setup_code_over_admin(CoreClient client) {
  auto admin = co_await connection::connect_admin(client);
  if (!admin) co_return fail(std::move(admin.error()));
  const Json params = {{"includeQr", false}};
  auto reply = co_await protocol::connection_request(*admin, "device.pair.setupCode", params);
  co_return reply;
}

TEST(PairingCommandsRealGateway, SetupCodePairsStoresTheDeviceTokenAndUnpairForgetsIt) {
  // A loopback-only gateway names no URL of its own for setup codes without publicUrl.
  const Json patch = {{"plugins", {{"entries", {{"device-pair", {{"config", {{"publicUrl", kLocalUrl}}}}}}}}}};
  auto local = test::start_local_gateway(patch);
  ASSERT_TRUE(local) << local.error();
  vel::testing::RealGateway& gw = *local->gateway;

  auto qr = gw.openclaw({"qr", "--json"});
  ASSERT_TRUE(qr) << qr.error();
  ASSERT_TRUE(qr->ok()) << *qr;
  const Json printed = qr_output(qr->out);
  ASSERT_TRUE(printed.is_object() && printed["setupCode"].is_string()) << qr->out;
  const std::string code = printed["setupCode"];
  const auto inner = connection::setup_code_bootstrap_token(code);
  ASSERT_TRUE(inner && !inner->empty()) << "the gateway's setup code carries a bootstrap token: " << code;

  test::CommandHarness h(kLocalUrl, std::chrono::seconds(60));
  ASSERT_EQ(stored_token(), std::nullopt);

  // A token the gateway never issued is refused, and nothing is stored.
  auto refused = h.run("pair_gateway", {{"bootstrapToken", "not-a-token-the-gateway-issued"}});
  ASSERT_FALSE(refused) << refused->dump();
  EXPECT_TRUE(refused.error().display().starts_with("auth error: connect rejected: ")) << refused.error();
  EXPECT_NE(refused.error().display().find("AUTH_BOOTSTRAP_TOKEN_INVALID"), std::string::npos) << refused.error();
  EXPECT_EQ(answer(h.run("gateway_status")), R"({"kind":"disconnected"})");
  EXPECT_EQ(stored_token(), std::nullopt);

  // The setup code as pasted: decoded, its bootstrap token offered.
  EXPECT_EQ(answer(h.run("pair_gateway", {{"bootstrapToken", code}})), R"({"kind":"connected"})");
  const auto token = stored_token();
  ASSERT_TRUE(token.has_value());
  EXPECT_GE(token->size(), 32u);
  EXPECT_EQ(answer(h.run("is_gateway_paired")), "true");

  // The gateway knows this device now, under the id we show.
  const std::string device_id = Json::parse(answer(h.run("pairing_device_id"))).get<std::string>();
  auto devices = gw.openclaw({"devices", "list", "--json"});
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_NE(devices->out.find(device_id), std::string::npos) << *devices;

  // The stored token is what the next ordinary connect offers, and the gateway takes it.
  EXPECT_EQ(answer(h.run("disconnect_gateway")), R"({"kind":"disconnected"})");
  EXPECT_EQ(answer(h.run("connect_gateway")), R"({"kind":"connected"})");

  EXPECT_EQ(answer(h.run("unpair_gateway")), "null");
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(answer(h.run("gateway_status")), R"({"kind":"disconnected"})");
  EXPECT_EQ(answer(h.run("pairing_device_id")), Json(device_id).dump()) << "the device key is kept";
}

TEST(PairingCommandsRealGateway, ASetupCodeFromTheGatewaysOwnMethodPairs) {
  const Json patch = {{"plugins", {{"entries", {{"device-pair", {{"config", {{"publicUrl", kLocalUrl}}}}}}}}}};
  auto local = test::start_local_gateway(patch);
  ASSERT_TRUE(local) << local.error();

  test::CommandHarness h(kLocalUrl, std::chrono::seconds(60));
  // The admin connection authenticates with the gateway's shared token from its openclaw.json.
  // Only for that: the pairing below has nothing but the setup code.
  std::optional<vel::testing::ScopedEnv> state(std::in_place, "OPENCLAW_STATE_DIR", local->gateway->state_dir().c_str());
  auto issued = h.await([](CoreClient c) { return setup_code_over_admin(c); });
  state.reset();
  ASSERT_TRUE(issued) << issued.error();
  ASSERT_TRUE((*issued)["setupCode"].is_string()) << issued->dump();
  const std::string code = (*issued)["setupCode"];

  // Start from an unpaired device: the admin connect above may have left a device token.
  EXPECT_EQ(answer(h.run("unpair_gateway")), "null");
  ASSERT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(answer(h.run("pair_gateway", {{"bootstrapToken", code}})), R"({"kind":"connected"})");
  const auto token = stored_token();
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(answer(h.run("is_gateway_paired")), "true");
  EXPECT_EQ(answer(h.run("unpair_gateway")), "null");
  EXPECT_EQ(stored_token(), std::nullopt);
}

}  // namespace
}  // namespace vel::commands
