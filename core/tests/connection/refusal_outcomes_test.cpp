// What each connect refusal of the gateway leads to, told by its code and detail code: the
// ordinary connect, the admin escalation, a pairing and a probe, each against the fake gateway
// over a real socket, refused once (in the real gateway's shape) and answered after that.
#include "connection_fixture.hpp"
#include "vel/connection/pairing.hpp"
#include "vel/connection/probe.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using test::ClientFixture;
using test::text_of;
using vel::testing::FakeGateway;
using vel::testing::Json;
using vel::testing::Reply;

enum class Outcome {
  Connected,        // after trying once more (the refusal asked for it, or the credential was dropped)
  Refused,          // the refusal comes back as it is, "auth error: connect rejected: {error}"
  AdminGrantAsked,  // the admin escalation gives up: the device needs operator.admin
  PairingPending,   // the pairing says it waits for approval, then quotes the error
};

struct Case {
  std::string name;
  Json error;
  Outcome ordinary;
  std::string retried_with;  // the credential of the ordinary connect's second attempt, "" for none
  Outcome admin;
  Outcome pairing;
};

Json refusal_of(std::string code, std::string message, Json details) {
  return vel::testing::gateway_error(std::move(code), std::move(message), std::move(details));
}

// A credential check that failed: INVALID_REQUEST with the specific code in the details.
Json auth_failure(std::string detail_code, std::string reason, std::string message) {
  return refusal_of("INVALID_REQUEST", std::move(message),
                    {{"code", std::move(detail_code)},
                     {"authReason", std::move(reason)},
                     {"canRetryWithDeviceToken", false},
                     {"recommendedNextStep", "update_auth_configuration"}});
}

Json pairing_required(std::string reason, std::string message) {
  return refusal_of("NOT_PAIRED", std::move(message),
                    {{"code", "PAIRING_REQUIRED"},
                     {"reason", std::move(reason)},
                     {"requestId", "req-7"},
                     {"requestedScopes", {"operator.read", "operator.write", "operator.admin"}}});
}

std::vector<Case> cases() {
  return {
      {"gateway starting",
       {{"code", "UNAVAILABLE"},
        {"message", "gateway starting; retry shortly"},
        {"retryable", true},
        {"retryAfterMs", 50},
        {"details", {{"reason", "startup"}}}},
       Outcome::Connected, "deviceToken", Outcome::Connected, Outcome::Connected},
      {"device token mismatch",
       auth_failure("AUTH_DEVICE_TOKEN_MISMATCH", "device_token_mismatch",
                    "unauthorized: device token mismatch (rotate/reissue device token)"),
       Outcome::Connected, "none", Outcome::Connected, Outcome::Refused},
      {"token missing",
       auth_failure("AUTH_TOKEN_MISSING", "token_missing",
                    "unauthorized: gateway token missing (provide gateway auth token)"),
       Outcome::Refused, "", Outcome::Refused, Outcome::Refused},
      {"token mismatch",
       auth_failure("AUTH_TOKEN_MISMATCH", "token_mismatch",
                    "unauthorized: gateway token mismatch (provide gateway auth token)"),
       Outcome::Refused, "", Outcome::Refused, Outcome::Refused},
      {"bootstrap token invalid",
       auth_failure("AUTH_BOOTSTRAP_TOKEN_INVALID", "bootstrap_token_invalid",
                    "unauthorized: bootstrap token invalid or expired (scan a fresh setup code)"),
       Outcome::Refused, "", Outcome::Refused, Outcome::Refused},
      {"device token scope mismatch",
       auth_failure("AUTH_SCOPE_MISMATCH", "scope_mismatch",
                    "unauthorized: device token scope mismatch (re-pair or approve scope upgrade)"),
       Outcome::Refused, "", Outcome::AdminGrantAsked, Outcome::Refused},
      {"not paired", pairing_required("not-paired", "device pairing required"), Outcome::Refused, "",
       Outcome::AdminGrantAsked, Outcome::PairingPending},
      {"scope upgrade", pairing_required("scope-upgrade", "scope upgrade pending approval"), Outcome::Refused, "",
       Outcome::AdminGrantAsked, Outcome::PairingPending},
      {"metadata upgrade", pairing_required("metadata-upgrade", "device metadata change pending approval"),
       Outcome::Refused, "", Outcome::AdminGrantAsked, Outcome::PairingPending},
      // Codes quoted in the words of another refusal decide nothing.
      {"codes named only in the message",
       auth_failure("AUTH_TOKEN_MISMATCH", "token_mismatch",
                    "unauthorized: not AUTH_DEVICE_TOKEN_MISMATCH, not NOT_PAIRED, not AUTH_SCOPE_MISMATCH"),
       Outcome::Refused, "", Outcome::Refused, Outcome::Refused},
  };
}

std::string expected_text(Outcome o, const Json& error) {
  switch (o) {
    case Outcome::Connected:
      return "ok";
    case Outcome::Refused:
      return "auth error: connect rejected: " + error.dump();
    case Outcome::AdminGrantAsked:
      return CoreError::admin_scope_required().display();
    case Outcome::PairingPending:
      return "auth error: connect rejected: pairing is waiting for approval on the gateway (request req-7); approve "
             "this device there, then pair again: " +
             error.dump();
  }
  return {};
}

// A gateway that refuses its first connect with `error` and answers every later one.
void refuse_once(FakeGateway& gw, const Json& error) {
  auto refused = std::make_shared<bool>(false);
  gw.on_connect([refused, error](const vel::testing::ConnectRecord& c) {
    if (std::exchange(*refused, true)) return vel::testing::friendly_connect(c);
    return vel::testing::refusal(error);
  });
  gw.on("agents.files.set", Reply::ok({{"ok", true}}));
}

void store_device_token(ClientFixture& f) {
  f.store->put(auth::keyring_service_name(), auth::kGatewayDeviceTokenAccount, "stored-device-token");
}

TEST(GatewayRefusals, EachCodeLeadsToItsOutcome) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("ordinary connect with a stored device token");
      FakeGateway gw;
      refuse_once(gw, c.error);
      ClientFixture f(gw.url());
      store_device_token(f);
      std::string text;
      vel::testing::run_coro([&]() -> asio::awaitable<void> {
        text = text_of(co_await ensure_ready(*f.client));
        co_await teardown_connection(*f.client);
      });
      EXPECT_EQ(text, expected_text(c.ordinary, c.error));
      const auto connects = gw.connects();
      ASSERT_EQ(connects.size(), c.retried_with.empty() ? 1u : 2u);
      EXPECT_EQ(connects[0].auth_form, "deviceToken");
      if (!c.retried_with.empty()) {
        EXPECT_EQ(connects[1].auth_form, c.retried_with);
      }
      // The stored token is dropped only when the gateway no longer knows it.
      if (c.retried_with == "none") {
        EXPECT_EQ(f.device_token(), gw.connections()[1].device_token);
      } else if (c.retried_with.empty()) {
        EXPECT_EQ(f.device_token(), "stored-device-token");
      }
    }
    {
      SCOPED_TRACE("admin escalation on a gateway that is not the local one");
      FakeGateway gw;
      refuse_once(gw, c.error);
      ClientFixture f(gw.url());
      store_device_token(f);
      std::string text;
      vel::testing::run_coro([&]() -> asio::awaitable<void> {
        text = text_of(co_await client_request(*f.client, "agents.files.set", Json::object()));
        co_await teardown_connection(*f.client);
      });
      EXPECT_EQ(text, expected_text(c.admin, c.error));
    }
    {
      SCOPED_TRACE("pairing");
      FakeGateway gw;
      refuse_once(gw, c.error);
      ClientFixture f(gw.url());
      std::string text;
      vel::testing::run_coro([&]() -> asio::awaitable<void> {
        text = text_of(co_await pair_gateway(*f.client, "boot-1"));
        co_await teardown_connection(*f.client);
      });
      EXPECT_EQ(text, expected_text(c.pairing, c.error));
    }
    {
      SCOPED_TRACE("probe");
      FakeGateway gw;
      refuse_once(gw, c.error);
      ClientFixture f(gw.url());
      GatewayProbe probe;
      vel::testing::run_coro([&]() -> asio::awaitable<void> { probe = co_await probe_gateway_url(*f.client); });
      EXPECT_EQ(probe.state, GatewayProbe::State::ReachableNeedsPairing);
      EXPECT_EQ(probe.error, "connect rejected: " + c.error.dump());
    }
  }
}

}  // namespace
}  // namespace vel::connection
