// The credential offered to a gateway, and the connect credential forms.
#include "vel/gateway/gateway_auth.hpp"

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "gateway_env.hpp"
#include "vel/platform/memory_credential_store.hpp"

namespace vel::gateway {
namespace {

using platform::MemoryCredentialStore;
using platform::StoreError;
using protocol::ConnectAuth;
using testing::GatewayEnv;

TEST(IsLocalGatewayUrl, OnlyTheTwoLocalSpellings) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:18789", true},   {"ws://localhost:18789", true},  {"ws://127.0.0.1:18789/", false},
      {"wss://127.0.0.1:18789", false}, {"ws://127.0.0.1:18790", false}, {"ws://127.0.0.1", false},
      {"ws://LOCALHOST:18789", false},  {"ws://[::1]:18789", false},     {"ws://192.168.1.5:18789", false},
      {" ws://127.0.0.1:18789", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_local_gateway_url(c.url), c.local);
  }
}

class GatewayAuthTest : public ::testing::Test {
 protected:
  void store_device_token(const std::string& t) { store_->put("svc", "gateway_device_token", t); }

  GatewayEnv env_;
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  platform::ScopedCredentialStore use_store_{store_};
  vel::testing::ScopedEnv service_{"VEL_KEYRING_SERVICE", "svc"};
};

TEST_F(GatewayAuthTest, DeviceTokenThenLocalFileTokenThenNothing) {
  struct Case {
    std::string name;
    std::optional<std::string> device_token;
    std::optional<std::string> config;
    GatewayLocation location;
    ConnectAuth expected;
  };
  const std::string with_token = R"({"gateway":{"mode":"local","auth":{"mode":"token","token":" file-token "}}})";
  const Case cases[] = {
      {"local, no device token: the file's token", std::nullopt, with_token, GatewayLocation::Local,
       ConnectAuth::token("file-token")},
      {"remote, no device token: never the local token", std::nullopt, with_token, GatewayLocation::Remote,
       ConnectAuth::none()},
      {"device token wins locally", "dev-1", with_token, GatewayLocation::Local, ConnectAuth::device_token("dev-1")},
      {"device token is offered to a remote gateway", "dev-1", with_token, GatewayLocation::Remote,
       ConnectAuth::device_token("dev-1")},
      {"local without file", std::nullopt, std::nullopt, GatewayLocation::Local, ConnectAuth::none()},
      {"local with a token-less file", std::nullopt, R"({"gateway":{"mode":"local"}})", GatewayLocation::Local,
       ConnectAuth::none()},
      {"local with a broken file", std::nullopt, "{", GatewayLocation::Local, ConnectAuth::none()},
      {"local with a blank token", std::nullopt, R"({"gateway":{"auth":{"token":"  "}}})", GatewayLocation::Local,
       ConnectAuth::token("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_->remove("svc", "gateway_device_token");
    if (c.device_token) store_device_token(*c.device_token);
    std::filesystem::remove(env_.config());
    if (c.config) env_.write_config(*c.config);

    auto auth = gateway_auth(c.location);
    ASSERT_TRUE(auth) << auth.error();
    EXPECT_EQ(*auth, c.expected);
  }
}

TEST_F(GatewayAuthTest, StoreFailureIsAKeychainError) {
  env_.write_config(R"({"gateway":{"auth":{"token":"file-token"}}})");
  store_->fail_next(MemoryCredentialStore::Op::Get, StoreError::no_storage_access("no daemon"));
  auto auth = gateway_auth(GatewayLocation::Local);
  ASSERT_FALSE(auth);
  EXPECT_EQ(auth.error().display(), "keychain error: Couldn't access platform secure storage: no daemon");
}

TEST(ConnectAuth, SignedTokenIsTheHeldTextAndPrintingHidesIt) {
  struct Case {
    ConnectAuth auth;
    std::string signed_token;
    std::string printed;
  };
  const Case cases[] = {
      {ConnectAuth::none(), "", "ConnectAuth(none)"},
      {ConnectAuth::token("shared"), "shared", "ConnectAuth(token, 6 chars)"},
      {ConnectAuth::device_token("dev"), "dev", "ConnectAuth(deviceToken, 3 chars)"},
      {ConnectAuth::bootstrap_token("boot-1"), "boot-1", "ConnectAuth(bootstrapToken, 6 chars)"},
  };
  for (const auto& c : cases) {
    std::ostringstream os;
    os << c.auth;
    SCOPED_TRACE(os.str());
    EXPECT_EQ(c.auth.signed_token(), c.signed_token);
    EXPECT_EQ(os.str(), c.printed);
  }
  EXPECT_EQ(ConnectAuth(), ConnectAuth::none());
  EXPECT_NE(ConnectAuth::token("x"), ConnectAuth::device_token("x"));
}

}  // namespace
}  // namespace vel::gateway
