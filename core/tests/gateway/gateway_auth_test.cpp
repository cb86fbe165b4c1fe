// The credential offered to a gateway, and the connect credential forms.
#include "vel/gateway/config/gateway_auth.hpp"

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "gateway_env.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/platform/memory_credential_store.hpp"

namespace vel::gateway {
namespace {

using platform::MemoryCredentialStore;
using platform::StoreError;
using protocol::ConnectAuth;
using testing::GatewayEnv;

// Pins down which credential a gateway URL gets and how that credential compares and prints. The
// fixture gives gateway_auth its two sources, an in-memory keychain entry and a config file in a
// scratch state folder, and the table test refills both before each call. The expected order is a
// stored device token that fits the URL, then the file's token for the local gateway, then
// ConnectAuth::none(). The remaining tests need no fixture: one compares URLs as exact text, the
// other checks the ConnectAuth value itself.
TEST(IsLocalGatewayUrl, OnlyTheTwoLocalSpellings) {
  struct Case {
    const char* url;
    bool local;
  };
  // The match is on the whole text, with no URL parsing: a trailing slash, a leading blank,
  // capitals, another scheme or a missing port each make the address not local.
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
  // Takes the raw text of the entry, not a token, so that a case can store either the output of
  // stored_device_token_text or a bare token.
  void store_device_token(const std::string& t) { store_->put("svc", "gateway_device_token", t); }

  GatewayEnv env_;
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  // Has to stay below store_: members are initialised in declaration order, and this one is built
  // from the pointer.
  platform::ScopedCredentialStore use_store_{store_};
  // The same service name that store_device_token and the remove call use; with another one the
  // lookup would miss the entry.
  vel::testing::ScopedEnv service_{"VEL_KEYRING_SERVICE", "svc"};
};

TEST_F(GatewayAuthTest, DeviceTokenThenLocalFileTokenThenNothing) {
  constexpr std::string_view kLocal = kLocalGatewayUrl;
  constexpr std::string_view kRemote = "wss://gw.example/ws";
  struct Case {
    std::string name;
    std::optional<std::string> stored;  // the entry's text
    std::optional<std::string> config;
    std::string_view url;
    ConnectAuth expected;
  };
  // The blanks around the token are deliberate: the cases expect "file-token", so the value has to
  // be trimmed on the way.
  const std::string with_token = R"({"gateway":{"mode":"local","auth":{"mode":"token","token":" file-token "}}})";
  // Both entries hold the token dev-1 and differ only in their gateway, so a different outcome can
  // come only from the gateway they were stored for.
  const std::string local_dev = auth::stored_device_token_text(kLocal, "dev-1");
  const std::string remote_dev = auth::stored_device_token_text(kRemote, "dev-1");
  // For example, remote_dev asked for with kLocal: the entry belongs to the other gateway and is
  // passed over, the URL is local, and the result is the file's token. A broken or token-less file
  // counts as no token, not as an error.
  const Case cases[] = {
      {"local, no device token: the file's token", std::nullopt, with_token, kLocal, ConnectAuth::token("file-token")},
      {"remote, no device token: never the local token", std::nullopt, with_token, kRemote, ConnectAuth::none()},
      {"device token wins locally", local_dev, with_token, kLocal, ConnectAuth::device_token("dev-1")},
      {"device token is offered to a remote gateway", remote_dev, with_token, kRemote,
       ConnectAuth::device_token("dev-1")},
      {"another gateway's device token is not offered", remote_dev, with_token, kLocal,
       ConnectAuth::token("file-token")},
      {"nor to the other spelling of the local gateway", local_dev, std::nullopt, kLocalGatewayUrlByName,
       ConnectAuth::none()},
      {"a bare token from before is offered", "dev-1", with_token, kRemote, ConnectAuth::device_token("dev-1")},
      {"local without file", std::nullopt, std::nullopt, kLocal, ConnectAuth::none()},
      {"local with a token-less file", std::nullopt, R"({"gateway":{"mode":"local"}})", kLocal, ConnectAuth::none()},
      {"local with a broken file", std::nullopt, "{", kLocal, ConnectAuth::none()},
      {"local with a blank token: nothing, never an empty token", std::nullopt,
       R"({"gateway":{"auth":{"token":"  "}}})", kLocal, ConnectAuth::none()},
      {"an empty device token is not offered either", auth::stored_device_token_text(kLocal, ""), with_token, kLocal,
       ConnectAuth::token("file-token")},
      {"local with a hand-edited file", std::nullopt,
       "{\n  // mine\n  \"gateway\": {\"auth\": {\"token\": \"file-token\",},},\n}", kLocal,
       ConnectAuth::token("file-token")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store and the folder last for the whole test, so both sources are cleared first;
    // otherwise a case with nullopt would still see what the case before it left.
    store_->remove("svc", "gateway_device_token");
    if (c.stored) store_device_token(*c.stored);
    std::filesystem::remove(env_.config());
    if (c.config) env_.write_config(*c.config);

    auto auth = gateway_auth(c.url);
    // Having nothing to offer is a success that holds none(), so every case must get past this
    // check before the value is read.
    ASSERT_TRUE(auth) << auth.error();
    EXPECT_EQ(*auth, c.expected);
  }
}

// A keychain that cannot be read is not the same as one without an entry: the file holds a usable
// token for this local URL, and the call must still fail instead of falling back to it.
TEST_F(GatewayAuthTest, StoreFailureIsAKeychainError) {
  env_.write_config(R"({"gateway":{"auth":{"token":"file-token"}}})");
  store_->fail_next(MemoryCredentialStore::Op::Get, StoreError::no_storage_access("no daemon"));
  auto auth = gateway_auth(kLocalGatewayUrl);
  ASSERT_FALSE(auth);
  EXPECT_EQ(auth.error().display(), "keychain error: Couldn't access platform secure storage: no daemon");
}

// The printed form gives the kind and the length, such as 6 chars for "shared", so a credential
// can appear in a log or a test trace without its text.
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
  // The kind is part of equality: the same text as a shared token and as a device token makes two
  // different credentials.
  EXPECT_NE(ConnectAuth::token("x"), ConnectAuth::device_token("x"));
}

}  // namespace
}  // namespace vel::gateway
