// The gateway commands against the real gateway on the local port, with the device key and token
// in the real Secret Service: the probe, the page's gateway requests over the right connection,
// and switching a session's model.
#include <gtest/gtest.h>

#include "local_gateway.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/testing/gateway_config.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// A second model of the same provider, so that a switch really changes something.
Json two_models_patch() {
  Json config = vel::testing::test_gateway_config({.model_base_url = "http://127.0.0.1:1/v1"});
  Json first = config["models"]["providers"]["velmora"]["models"][0];
  Json second = first;
  second["id"] = "glm-5.1-air";
  second["name"] = "glm-5.1-air";
  return {{"models", {{"providers", {{"velmora", {{"models", Json::array({first, second})}}}}}}}};
}

boost::asio::awaitable<bool> slot_is_admin(CoreClient client) {
  auto slot = co_await client->connection.lock();
  co_return slot->conn && slot->admin;
}

class GatewayCommandsRealGateway : public test::LocalGatewaySuite {
 protected:
  static void SetUpTestSuite() { start_suite_gateway(two_models_patch()); }

  CommandResult run(std::string_view name, Json args = Json::object()) { return h_->run(name, std::move(args)); }
  Json ok(std::string_view name, Json args = Json::object()) {
    auto r = run(name, std::move(args));
    if (!r) throw std::runtime_error(std::string(name) + ": " + r.error().display());
    return Json::parse(r->dump());
  }
  Json request(std::string_view method, Json params = Json::object()) {
    return ok("gateway_request", {{"method", method}, {"params", std::move(params)}});
  }
  std::string request_error(std::string_view method, Json params = Json::object()) {
    auto r = run("gateway_request", {{"method", method}, {"params", std::move(params)}});
    return r ? "no error: " + r->dump() : r.error().display();
  }
  bool admin() {
    return h_->await([](CoreClient c) { return slot_is_admin(std::move(c)); });
  }
  std::string status() { return ok("gateway_status").dump(); }

  // The gateway loads its agent modules at its first chat command, which on a loaded machine
  // takes longer than a model switch's 10 s: one switch on a session of its own first (tried up
  // to three times), so that the switches under test meet a gateway that has them.
  void warm_chat_path() {
    static bool warm = false;
    for (int i = 0; i < 3 && !warm; ++i)
      warm = run("switch_session_model", {{"sessionKey", "agent:main:gwcmd-warm-up"}, {"modelRef", "velmora/glm-5.1"}})
                 .has_value();
  }
};

TEST_F(GatewayCommandsRealGateway, ProbeConnectsOnItsOwnAndKeepsTheDeviceToken) {
  EXPECT_EQ(status(), R"({"kind":"disconnected"})");
  Json probe = ok("probe_gateway_url");
  EXPECT_EQ(probe["state"], "connected") << probe;
  EXPECT_EQ(probe["url"], test::kLocalGatewayUrl);
  EXPECT_EQ(probe["protocol"], 4);
  EXPECT_EQ(probe["paired"], true) << "a new device on loopback is paired and handed a token";
  EXPECT_TRUE(probe["server_name"].is_string()) << probe;  // the gateway sends its version, no name
  auto token = auth::load_gateway_device_token();
  ASSERT_TRUE(token) << token.error();
  ASSERT_TRUE(token->has_value());
  EXPECT_GE((*token)->size(), 32u);
  EXPECT_EQ(status(), R"({"kind":"disconnected"})") << "the probe's connection is not the live one";

  // With a live connection: the probe (now with the stored token) leaves it alone.
  EXPECT_EQ(ok("connect_gateway").dump(), R"({"kind":"connected"})");
  Json again = ok("probe_gateway_url");
  EXPECT_EQ(again["state"], "connected") << again;
  EXPECT_EQ(again["paired"], true);
  EXPECT_EQ(status(), R"({"kind":"connected"})");
  EXPECT_TRUE(request("status").is_object());
}

TEST_F(GatewayCommandsRealGateway, ProbeWithAWrongSharedTokenNeedsPairing) {
  vel::testing::TempDir other;
  Json config = gw_->read_config().value();
  config["gateway"]["auth"]["token"] = std::string(48, '0');
  vel::testing::write_file(other / "openclaw.json", config.dump());
  vel::testing::ScopedEnv state("OPENCLAW_STATE_DIR", other.path().c_str());

  Json probe = ok("probe_gateway_url");
  EXPECT_EQ(probe["state"], "reachable_needs_pairing") << probe;
  const std::string error = probe["error"];
  EXPECT_TRUE(error.starts_with("connect rejected: ")) << error;
  EXPECT_NE(error.find("AUTH_TOKEN_MISMATCH"), std::string::npos) << error;
  auto token = auth::load_gateway_device_token();
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->has_value());
}

TEST_F(GatewayCommandsRealGateway, RequestsGoOverTheConnectionTheirMethodNeeds) {
  Json gw_status = request("status");
  EXPECT_TRUE(gw_status.is_object()) << gw_status;
  Json config = request("config.get");
  ASSERT_TRUE(config.is_object()) << config;
  ASSERT_TRUE(config.contains("hash")) << config;
  EXPECT_FALSE(admin()) << "reads stay on the ordinary connection";

  // A patch that changes nothing of substance, over the admin connection.
  Json patched = request("config.patch", {{"raw", R"({"agents":{"defaults":{"heartbeat":{"every":"0m"}}}})"},
                                          {"baseHash", config["hash"]}});
  EXPECT_TRUE(patched.is_object()) << patched;
  EXPECT_TRUE(admin()) << "config.patch needs operator.admin";

  // Refused before anything is sent, whatever connection is live.
  EXPECT_EQ(request_error("update.run"), "internal error: gateway method not allowed from UI: update.run");
}

TEST_F(GatewayCommandsRealGateway, ChannelLogoutGoesOverTheAdminConnectionAndSkillBinsIsRefused) {
  EXPECT_EQ(status(), R"({"kind":"disconnected"})");
  // Without the admin scope the gateway answers "missing scope: operator.admin"; whatever it
  // says about the channel itself, it must not be that.
  const std::string logout = request_error("channels.logout", {{"channel", "telegram"}});
  EXPECT_EQ(logout.find("missing scope"), std::string::npos) << logout;
  EXPECT_TRUE(admin());

  // A method for node clients: the page gets the gateway's refusal as an error.
  const std::string bins = request_error("skills.bins");
  EXPECT_TRUE(bins.starts_with("backend error (0): ")) << bins;
  EXPECT_NE(bins.find("unauthorized role: operator"), std::string::npos) << bins;
}

TEST_F(GatewayCommandsRealGateway, SwitchingToAConfiguredModelShowsInTheSession) {
  const std::string key = "agent:main:gwcmd-switch-configured";
  warm_chat_path();
  auto r = run("switch_session_model", {{"sessionKey", key}, {"modelRef", "velmora/glm-5.1-air"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null()) << *r;
  Json described = request("sessions.describe", {{"key", key}});
  ASSERT_TRUE(described.contains("session")) << described;
  EXPECT_EQ(described["session"].value("model", ""), "glm-5.1-air") << described;
  EXPECT_EQ(described["session"].value("modelProvider", ""), "velmora") << described;

  // And back to the default model.
  r = run("switch_session_model", {{"sessionKey", key}, {"modelRef", "velmora/glm-5.1"}});
  ASSERT_TRUE(r) << r.error();
  described = request("sessions.describe", {{"key", key}});
  EXPECT_EQ(described["session"].value("model", ""), "glm-5.1") << described;
}

TEST_F(GatewayCommandsRealGateway, AModelTheGatewayRefusesIsAFailure) {
  warm_chat_path();
  const std::string key = "agent:main:gwcmd-switch-unknown";
  ASSERT_TRUE(run("switch_session_model", {{"sessionKey", key}, {"modelRef", "velmora/glm-5.1-air"}}));
  // The gateway refuses a model outside its allow-list with reply text and still ends the run
  // "final"; only the session read back shows that nothing switched.
  auto r = run("switch_session_model", {{"sessionKey", key}, {"modelRef", "nosuchprovider/does-not-exist"}});
  ASSERT_FALSE(r) << *r;
  const std::string error = r.error().display();
  EXPECT_TRUE(error.starts_with(R"(backend error (500): Model "nosuchprovider/does-not-exist" is not allowed.)"))
      << error;
  Json described = request("sessions.describe", {{"key", key}});
  EXPECT_EQ(described["session"].value("model", ""), "glm-5.1-air") << described;
  EXPECT_EQ(described["session"].value("modelProvider", ""), "velmora") << described;
}

TEST_F(GatewayCommandsRealGateway, AModelTheAllowListCoversIsTakenByTheGatewayItself) {
  warm_chat_path();
  // "velmora/*" allows every model id of the provider, listed or not: the gateway stores the
  // switch, and the answer says what the session now shows.
  const std::string key = "agent:main:gwcmd-switch-wildcard";
  auto r = run("switch_session_model", {{"sessionKey", key}, {"modelRef", "velmora/does-not-exist"}});
  ASSERT_TRUE(r) << r.error();
  Json described = request("sessions.describe", {{"key", key}});
  EXPECT_EQ(described["session"].value("model", ""), "does-not-exist") << described;
}

}  // namespace
}  // namespace vel::commands
