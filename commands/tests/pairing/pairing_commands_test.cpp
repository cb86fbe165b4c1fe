// The pairing commands against the scripted fake gateway, with the device key and token in the
// real Secret Service (run under dbus-run-session with an unlocked gnome-keyring).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/protocol/base64.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using nlohmann::ordered_json;
using test::CommandHarness;
using vel::testing::ConnectRecord;
using vel::testing::FakeGateway;
using vel::testing::Reply;

const std::string kConnected = R"({"kind":"connected"})";
const std::string kDisconnected = R"({"kind":"disconnected"})";

std::string answer(const CommandResult& r) { return r ? r->dump() : "error: " + r.error().display(); }

std::optional<std::string> stored_token() {
  auto t = auth::load_gateway_device_token();
  if (!t) throw std::runtime_error("keyring: " + t.error().display());
  return *t;
}

// Ordinary connects get a device token; a bootstrap-token connect is answered by `pairing`.
void script_pairing(FakeGateway& gw, std::function<Reply(const ConnectRecord&)> pairing) {
  gw.on_connect([pairing = std::move(pairing)](const ConnectRecord& c) {
    return c.auth_form == "bootstrapToken" ? pairing(c) : vel::testing::friendly_connect(c);
  });
}

Reply hello_without_token(const ConnectRecord& c) { return Reply::ok(vel::testing::hello_ok_payload(c, std::nullopt)); }

TEST(PairingCommands, IssuedTokenIsStoredAndReplacesAnAdminConnection) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  const std::string issued = vel::testing::random_token();
  script_pairing(gw, [issued](const ConnectRecord& c) {
    return Reply::ok(vel::testing::hello_ok_payload(c, issued));
  });

  // An admin connection in the slot before pairing.
  auto admin = h.await([](CoreClient c) { return connection::admin_connection(std::move(c)); });
  ASSERT_TRUE(admin) << admin.error();
  admin->reset();
  ASSERT_TRUE(gw.wait_handshakes(1));

  EXPECT_EQ(answer(h.run("pair_gateway", {{"bootstrapToken", "boot-secret-1"}})), kConnected);
  EXPECT_EQ(stored_token(), issued) << "stored before the command answered";
  EXPECT_EQ(answer(h.run("is_gateway_paired")), "true");

  ASSERT_EQ(gw.connects().size(), 2u);
  const ConnectRecord pair = gw.connects().back();
  EXPECT_EQ(pair.auth_form, "bootstrapToken");
  EXPECT_EQ(pair.token, "boot-secret-1");
  EXPECT_EQ(pair.params["auth"], nlohmann::json({{"bootstrapToken", "boot-secret-1"}})) << "one form only";
  EXPECT_EQ(pair.scopes, (std::vector<std::string>{"operator.read", "operator.write"}));
  EXPECT_TRUE(pair.signature_valid) << pair.problem;
  EXPECT_TRUE(gw.wait_closed(0)) << "the admin connection was torn down";

  // The new connection is the client's one, not marked admin, with a sync worker bound to it.
  struct SlotView {
    bool live = false;
    bool admin = true;
    bool worker = false;
  };
  auto view = h.await([](CoreClient c) -> asio::awaitable<SlotView> {
    SlotView v;
    {
      auto slot = co_await c->connection.lock();
      v.live = slot->conn && !slot->conn->is_closed();
      v.admin = slot->admin;
    }
    auto worker = co_await c->sync_worker.lock();
    v.worker = worker->has_value();
    co_return v;
  });
  EXPECT_TRUE(view.live);
  EXPECT_FALSE(view.admin) << "the next admin call must open its own admin connection";
  EXPECT_TRUE(view.worker);
  EXPECT_EQ(answer(h.run("gateway_status")), kConnected);

  // The next ordinary connect offers the issued token in the device-token form.
  EXPECT_EQ(answer(h.run("disconnect_gateway")), kDisconnected);
  EXPECT_EQ(answer(h.run("connect_gateway")), kConnected);
  ASSERT_EQ(gw.connects().size(), 3u);
  EXPECT_EQ(gw.connects().back().auth_form, "deviceToken");
  EXPECT_EQ(gw.connects().back().token, issued);
}

TEST(PairingCommands, SetupCodeIsDecodedAndTheUrlInForceKept) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  script_pairing(gw, [](const ConnectRecord& c) { return vel::testing::friendly_connect(c); });
  // The code names another gateway; the pairing still goes to the one the user set.
  const std::string json = R"({"url":"ws://10.9.9.9:1","bootstrapToken":"inner-token-7"})";
  const std::string code = protocol::base64_encode_unpadded(
      protocol::Base64Alphabet::UrlSafe, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});

  EXPECT_EQ(answer(h.run("pair_gateway", {{"bootstrapToken", code + "\n"}})), kConnected);
  ASSERT_EQ(gw.connects().size(), 1u);
  EXPECT_EQ(gw.connects()[0].auth_form, "bootstrapToken");
  EXPECT_EQ(gw.connects()[0].token, "inner-token-7");
  EXPECT_EQ(h.await([](CoreClient c) { return connection::resolved_gateway_url(std::move(c)); }), gw.url());
}

// A refused pairing leaves the client disconnected, even when it was connected before, and
// keeps the stored token as it was. A pending pairing says that it waits for approval.
TEST(PairingCommands, RefusalsLeaveTheClientDisconnected) {
  struct Case {
    const char* name;
    nlohmann::json error;
    std::string expected;  // the whole answer, after "error: auth error: connect rejected: "
  };
  const auto invalid = vel::testing::gateway_error(
      "INVALID_REQUEST", "unauthorized: bootstrap token invalid or expired (scan a fresh setup code)",
      {{"code", "AUTH_BOOTSTRAP_TOKEN_INVALID"}});
  const auto pending = vel::testing::gateway_error(
      "NOT_PAIRED", "pairing required: device is not approved yet",
      {{"code", "PAIRING_REQUIRED"}, {"reason", "not-paired"}, {"requestId", "req-42"}});
  const auto pending_no_id = vel::testing::gateway_error("NOT_PAIRED", "pairing required",
                                                         {{"code", "PAIRING_REQUIRED"}, {"reason", "not-paired"}});
  const Case cases[] = {
      {"invalid token", invalid, invalid.dump()},
      {"pending approval", pending,
       "pairing is waiting for approval on the gateway (request req-42); approve this device there, then pair "
       "again: " + pending.dump()},
      {"pending approval without a request id", pending_no_id,
       "pairing is waiting for approval on the gateway; approve this device there, then pair again: " +
           pending_no_id.dump()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway gw;
    CommandHarness h(gw.url());
    script_pairing(gw, [err = c.error](const ConnectRecord&) { return vel::testing::refusal(err); });
    ASSERT_EQ(answer(h.run("connect_gateway")), kConnected);
    const auto before = stored_token();
    ASSERT_TRUE(before.has_value());

    auto r = h.run("pair_gateway", {{"bootstrapToken", "boot-x"}});
    ASSERT_FALSE(r) << r->dump();
    ASSERT_NE(r.error().core_error(), nullptr);
    const auto* refused = r.error().core_error()->connect_refusal();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(std::string(refused->code()), c.error.at("code").get<std::string>());
    EXPECT_EQ(r.error().display(), "auth error: connect rejected: " + c.expected);
    EXPECT_EQ(answer(h.run("gateway_status")), kDisconnected);
    EXPECT_TRUE(gw.wait_closed(0)) << "the earlier connection was torn down";
    EXPECT_EQ(stored_token(), before);
  }
}

// A hello-ok without a device token: success either way, with the warning only when no token
// (not even a stale one from an earlier pairing) is stored.
TEST(PairingCommands, NoIssuedTokenWarnsOnlyWhenNoneIsStored) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_before;
    bool warned;
  };
  const Case cases[] = {
      {"stale token stored", "stale-token-from-before", false},
      {"nothing stored", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway gw;
    CommandHarness h(gw.url());
    script_pairing(gw, hello_without_token);
    if (c.stored_before) {
      ASSERT_TRUE(auth::save_gateway_device_token(*c.stored_before));
    }
    vel::testing::LogCapture logs;

    EXPECT_EQ(answer(h.run("pair_gateway", {{"bootstrapToken", "boot-y"}})), kConnected);
    EXPECT_EQ(stored_token(), c.stored_before);
    auto warnings = logs.find("vel_core", spdlog::level::warn,
                              "gateway accepted pair but issued no device_token; next launch will require re-paste");
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
    EXPECT_EQ(answer(h.run("gateway_status")), kConnected);
  }
}

TEST(PairingCommands, EmptyTokenIsSentUnchangedAndTheAnswerReportedAsItComes) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  script_pairing(gw, [](const ConnectRecord&) {
    return vel::testing::refusal(vel::testing::gateway_error("INVALID_REQUEST", "unauthorized: bootstrap token invalid"));
  });
  auto r = h.run("pair_gateway", {{"bootstrapToken", ""}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            R"(auth error: connect rejected: {"code":"INVALID_REQUEST","message":"unauthorized: bootstrap token invalid"})");
  ASSERT_EQ(gw.connects().size(), 1u);
  EXPECT_EQ(gw.connects()[0].params["auth"], nlohmann::json({{"bootstrapToken", ""}}));
  EXPECT_EQ(gw.connects()[0].auth_form, "bootstrapToken");
}

// A missing or non-text argument fails before anything is torn down.
TEST(PairingCommands, BadArgumentsChangeNothing) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  ASSERT_EQ(answer(h.run("connect_gateway")), kConnected);
  const struct {
    const char* name;
    nlohmann::json args;
    const char* expected;
  } cases[] = {
      {"missing", nlohmann::json::object(),
       "invalid args `bootstrapToken` for command `pair_gateway`: command pair_gateway missing required key "
       "bootstrapToken"},
      {"null", {{"bootstrapToken", nullptr}}, "invalid args `bootstrapToken` for command `pair_gateway`: "},
      {"number", {{"bootstrapToken", 5}}, "invalid args `bootstrapToken` for command `pair_gateway`: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = h.run("pair_gateway", c.args);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with(c.expected)) << r.error().display();
  }
  EXPECT_EQ(answer(h.run("gateway_status")), kConnected);
  EXPECT_EQ(gw.handshakes(), 1u);
}

// Unpairing forgets the device token, disconnects, and keeps the device key (and so the id).
TEST(PairingCommands, UnpairForgetsTheTokenAndKeepsTheDeviceId) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  ASSERT_EQ(answer(h.run("pair_gateway", {{"bootstrapToken", "boot-z"}})), kConnected);
  ASSERT_TRUE(stored_token().has_value());
  const std::string id_before = answer(h.run("pairing_device_id"));
  ASSERT_FALSE(id_before.starts_with("error")) << id_before;

  EXPECT_EQ(answer(h.run("unpair_gateway")), "null");
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(answer(h.run("is_gateway_paired")), "false");
  EXPECT_EQ(answer(h.run("gateway_status")), kDisconnected);
  EXPECT_TRUE(gw.wait_closed(0));
  EXPECT_EQ(answer(h.run("pairing_device_id")), id_before);

  EXPECT_EQ(answer(h.run("unpair_gateway", {{"ignored", 1}})), "null") << "nothing stored is fine";

  // The next ordinary connect has no device token to offer (nor, off the local gateway, a
  // shared one).
  EXPECT_EQ(answer(h.run("connect_gateway")), kConnected);
  EXPECT_EQ(gw.connects().back().auth_form, "none");
  EXPECT_EQ(gw.connects().back().device_id, gw.connects().front().device_id);
}

}  // namespace
}  // namespace vel::commands
