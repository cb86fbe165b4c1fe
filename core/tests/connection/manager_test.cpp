/*
 * Checks how a client makes, shares, replaces and drops its gateway connection, and which
 * credential it offers while doing so. A test scripts a FakeGateway's answers, points a
 * ClientFixture at its URL, and runs a coroutine that calls ensure_ready, client_request or a
 * related entry point. What the client returned is checked inside the coroutine; what the gateway
 * recorded and what the credential store holds are mostly checked after it has ended. Tests that
 * connect twice on purpose call teardown_connection in between, because ensure_ready hands back a
 * live connection instead of making a new one.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "connection_fixture.hpp"
#include "vel/connection/connect.hpp"
#include "vel/connection/probe.hpp"
#include "vel/async/oneshot.hpp"
#include "vel/async/timeout.hpp"
#include "vel/connection/status.hpp"
#include "vel/protocol/device_identity.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::ClientFixture;
using test::text_of;
using vel::testing::FakeGateway;
using vel::testing::Json;
using vel::testing::Reply;

using ConnResult = Result<std::shared_ptr<GatewayConnection>>;

// Hands ensure_ready's result over to the test body, which may run on the other thread.
asio::awaitable<void> ensure_into(CoreClient c, async::OneshotSender<ConnResult> out) {
  // Both parameters are taken by value, so the coroutine frame owns them. The callers start this
  // detached, and references into their lambdas or locals could end before the connect does.
  out.send(co_await ensure_ready(c));
}

// Two calls start while the slot is still empty. Equal pointers show that both got the same
// connection, and the handshake count shows that no second one was made and thrown away on the
// way.
TEST(Connection, ConcurrentCallersShareOneNewConnection) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    // Coroutine bodies use EXPECT, not ASSERT: a failing ASSERT expands to a plain return, which
    // does not compile in a coroutine. Hence also the explicit if before a result is dereferenced.
    EXPECT_FALSE(co_await is_connected(*f.client));
    auto ex = co_await asio::this_coro::executor;
    auto c = *f.client;
    auto [a_tx, a_rx] = async::make_oneshot<ConnResult>();
    auto [b_tx, b_rx] = async::make_oneshot<ConnResult>();
    // The lambda is no coroutine itself; it only returns ensure_into's awaitable, whose state lies
    // in that coroutine's own frame. It is mutable because the sender is moved out of the capture.
    asio::co_spawn(ex, [c, tx = std::move(a_tx)]() mutable { return ensure_into(c, std::move(tx)); }, asio::detached);
    asio::co_spawn(ex, [c, tx = std::move(b_tx)]() mutable { return ensure_into(c, std::move(tx)); }, asio::detached);
    {
      // Scoped: the results let the connection go before the teardown, so its worker ends
      // with the test.
      auto a = co_await a_rx.recv_for(5s);
      // Waiting for one result after the other loses nothing, since both calls are already
      // running. The limit turns a hang into a failed expectation.
      auto b = co_await b_rx.recv_for(5s);
      EXPECT_TRUE(co_await is_connected(c));
      // Three layers: a tells whether a result arrived in time, *a whether ensure_ready succeeded,
      // and **a is the shared pointer that is compared below.
      EXPECT_TRUE(a && *a && b && *b);
      if (a && *a && b && *b) {
        EXPECT_EQ(**a, **b);
      }
    }
    co_await teardown_connection(c);
    EXPECT_FALSE(co_await is_connected(c));
  }, 2);
  // Had each caller connected for itself, this would be 2, even if both had ended up with the same
  // pointer.
  EXPECT_EQ(gw.handshakes(), 1u);
}

// The first connect has nothing to offer and is handed a token; the second must offer exactly that
// token, and is handed another one to store in its place.
TEST(Connection, DeviceTokenIsKeptAndOfferedNextTime) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  auto connects = gw.connects();
  // An ASSERT, because the indexing below would run past the end if a connect were absent.
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0].auth_form, "none");
  EXPECT_EQ(connects[1].auth_form, "deviceToken");
  // The fallback text makes a token that was never issued fail the comparison, where reading an
  // empty optional would be undefined.
  EXPECT_EQ(connects[1].token, gw.connections()[0].device_token.value_or("?"));
  EXPECT_EQ(f.device_token(), gw.connections()[1].device_token);  // rotated again by the second hello-ok
  EXPECT_EQ(connects[0].device_id, connects[1].device_id);        // one device key
}

// The gateway hands out a device token that the credential store then refuses to keep: the
// connect fails on it, and the probe reports the same failure instead of a paired connection,
// for a device that had no token yet and for one that had.
TEST(Connection, ARotatedTokenThatCannotBeSavedFailsTheProbeAsItFailsTheConnect) {
  for (const bool paired_before : {false, true}) {
    SCOPED_TRACE(paired_before ? "a token stored before" : "no token before");
    FakeGateway gw;
    ClientFixture f(gw.url());
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      if (paired_before) {
        EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
        co_await teardown_connection(*f.client);
      } else {
        // Only the device key: the failure is the token's.
        auto key = protocol::load_or_create_device_identity(protocol::machine_id());
        EXPECT_TRUE(key) << key.error().display();
      }
      // Set this late because every store write fails from here on. The steps above need working
      // writes: the first connect keeps its token, and the device key has to exist already.
      f.store->fail_always(platform::MemoryCredentialStore::Op::Set, platform::StoreError::platform_failure("locked"));
      auto connected = co_await ensure_ready(*f.client);
      EXPECT_FALSE(connected);
      // error() may be read only on a failed result, so an unexpected success ends the coroutine
      // here.
      if (connected) co_return;
      // Runs while the store still refuses writes, so the probe meets the same condition as the
      // connect before it.
      auto probe = co_await probe_gateway_url(*f.client);
      // The expected text is taken from the connect's own error, so the two messages cannot drift
      // apart unnoticed.
      EXPECT_EQ(probe, (GatewayProbe{.state = GatewayProbe::State::Unreachable,
                                     .url = gw.url(),
                                     .error = connected.error().display()}));
      f.store->clear_failures();
    });
  }
}

TEST(Connection, ANonLocalGatewayNeverGetsTheLocalToken) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  std::filesystem::create_directories(f.home / "state");
  // Written before the connect, so that the token is there to be found if the client were to look
  // for it.
  vel::testing::write_file(f.home / "state" / "openclaw.json",
                           R"({"gateway":{"mode":"local","auth":{"mode":"token","token":"local-secret"}}})");
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  ASSERT_EQ(gw.connects().size(), 1u);
  EXPECT_EQ(gw.connects()[0].params["auth"], Json::object());
  // Searches the raw text of each request, so the token would be noticed in any field, not just
  // under auth.
  for (const auto& r : gw.requests()) EXPECT_EQ(r.raw.find("local-secret"), std::string::npos);
}

// One ensure_ready makes both connects: the stored token is refused, dropped, and the second
// attempt goes without one. The caller sees only the success.
TEST(Connection, AStaleDeviceTokenIsForgottenAndTheConnectTriedAgain) {
  FakeGateway gw;
  // Refuses by the form of the credential, not its value, so offering the same token again could
  // never succeed.
  gw.on_connect([](const vel::testing::ConnectRecord& c) {
    return c.auth_form == "deviceToken"
               ? vel::testing::refusal(vel::testing::gateway_error(
                     "INVALID_REQUEST", "device token mismatch (rotate/reissue device token)",
                     {{"code", "AUTH_DEVICE_TOKEN_MISMATCH"}}))
               : vel::testing::friendly_connect(c);
  });
  ClientFixture f(gw.url());
  // Stored bare, without a gateway URL. Such a token counts for the URL in force when it is first
  // read, so it is offered here.
  f.store->put(auth::keyring_service_name(), auth::kGatewayDeviceTokenAccount, "stale");
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  ASSERT_EQ(gw.connects().size(), 2u);
  EXPECT_EQ(gw.connects()[0].auth_form, "deviceToken");
  EXPECT_EQ(gw.connects()[1].auth_form, "none");
  // The stale entry has been replaced by the token issued on the second, accepted connect.
  EXPECT_EQ(f.device_token(), gw.connections()[1].device_token);
}

TEST(Connection, AGatewayThatIsStartingIsTriedAgain) {
  FakeGateway gw;
  int refusals = 2;
  gw.on_connect([&refusals](const vel::testing::ConnectRecord& c) {
    // The counter is tested before it is lowered: 2 and 1 refuse, 0 lets the connect through. That
    // makes three connects within a single ensure_ready. The short delay keeps the test quick.
    if (refusals-- > 0)
      return vel::testing::refusal({{"code", "UNAVAILABLE"}, {"message", "gateway starting; retry shortly"},
                                    {"retryable", true}, {"retryAfterMs", 50}});
    return vel::testing::friendly_connect(c);
  });
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  EXPECT_EQ(gw.connects().size(), 3u);
}

TEST(Connection, ADeadConnectionIsReplacedOnNextUse) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  // Created before the run, so that it sees the line logged during the reconnect.
  vel::testing::LogCapture logs;
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    auto first = co_await ensure_ready(*f.client);
    EXPECT_TRUE(first);
    gw.drop(0);
    // The client notices the drop some time after the gateway makes it, so this polls: at most 200
    // rounds of 10 ms, about two seconds, and it stops as soon as the connection counts as dead.
    for (int i = 0; i < 200 && co_await is_connected(*f.client); ++i) co_await async::sleep_for(10ms);
    EXPECT_FALSE(co_await is_connected(*f.client));  // dead, though still in the slot
    auto second = co_await ensure_ready(*f.client);
    EXPECT_TRUE(second);
    if (first && second) {
      // first is still held here, so its address cannot have been reused by the new connection,
      // and different pointers do mean different connections.
      EXPECT_NE(*first, *second);
    }
    co_await teardown_connection(*f.client);
  }, 2);
  // Exactly one line: the replacement happened once, and the first connect on an empty slot did
  // not log it.
  EXPECT_EQ(logs.find("vel_core", spdlog::level::info, "cached gateway connection is dead; reconnecting").size(), 1u);
}

// The connection starts with ordinary scopes and is replaced when a method needs more. It is not
// narrowed again afterwards, so the third request causes no third connect.
TEST(Connection, AdminMethodsGoOverAnAdminConnection) {
  FakeGateway gw;
  gw.on("config.get", Reply::ok({{"k", 1}}));
  gw.on("config.patch", Reply::ok({{"ok", true}}));
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await client_request(*f.client, "config.get", Json::object())), "ok");
    EXPECT_EQ(text_of(co_await client_request(*f.client, "config.patch", Json::object())), "ok");
    // The admin connection now serves ordinary methods too.
    EXPECT_EQ(text_of(co_await client_request(*f.client, "config.get", Json::object())), "ok");
    co_await teardown_connection(*f.client);
  });
  auto connects = gw.connects();
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0].scopes, (std::vector<std::string>{"operator.read", "operator.write"}));
  EXPECT_EQ(connects[1].scopes, (std::vector<std::string>{"operator.read", "operator.write", "operator.admin"}));
  auto reqs = gw.requests();
  std::vector<std::pair<std::string, std::size_t>> seen;
  // The handshake is recorded as a request too, so it is left out. The number kept beside each
  // method is the index of the connection it came over: 0 before the upgrade, 1 after it.
  for (auto& r : reqs)
    if (r.method != "connect") seen.emplace_back(r.method, r.connection);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{{"config.get", 0}, {"config.patch", 1}, {"config.get", 1}}));
}

TEST(Connection, ARemoteScopeRefusalAsksForAnAdminGrant) {
  FakeGateway gw;
  // Grants ordinary scopes and refuses admin ones, as a gateway does that wants the wider scope
  // approved first.
  gw.on_connect([](const vel::testing::ConnectRecord& c) {
    bool admin = std::find(c.scopes.begin(), c.scopes.end(), "operator.admin") != c.scopes.end();
    return admin ? vel::testing::refusal(vel::testing::gateway_error("NOT_PAIRED", "pairing required",
                                                                    {{"code", "PAIRING_REQUIRED"}, {"reason", "scope-upgrade"}}))
                 : vel::testing::friendly_connect(c);
  });
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto r = co_await client_request(*f.client, "agents.files.set", Json::object());
    // The caller gets the client's own error for a needed admin grant, not the gateway's pairing
    // refusal.
    EXPECT_EQ(text_of(r), CoreError::admin_scope_required().display());
    co_await teardown_connection(*f.client);
  });
  // Refused connects are counted as well. One therefore means that the admin scopes were asked for
  // straight away, with no ordinary connect first and no second try.
  EXPECT_EQ(gw.connects().size(), 1u);  // no identity rotation away from the local gateway
}

TEST(Connection, ChangingTheUrlDisconnectsForgetsTheTokenAndSaves) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    EXPECT_TRUE(f.device_token());
    // Nothing is expected to listen on this address, so the later connect fails and its error text
    // shows which URL was used.
    EXPECT_EQ(text_of(co_await apply_gateway_url(*f.client, "ws://127.0.0.1:1/x")), "ok");
    EXPECT_FALSE(co_await is_connected(*f.client));
    EXPECT_EQ(co_await resolved_gateway_url(*f.client), "ws://127.0.0.1:1/x");
    auto r = co_await ensure_ready(*f.client);
    // Only the beginning is compared, because the rest is the reason given for the failed connect,
    // which may differ between systems.
    EXPECT_TRUE(text_of(r).starts_with("backend unreachable: ws connect ws://127.0.0.1:1/x: ")) << text_of(r);
  });
  EXPECT_FALSE(f.device_token());
  // Loaded from the data directory again, which shows that the URL was saved and not just changed
  // in memory.
  EXPECT_EQ(load_user_settings(f.home / "data").gateway_url, "ws://127.0.0.1:1/x");
}

// Unpairing and a new URL change what a connection is made with while the slot is held: a
// request that wants a connection meanwhile waits, and connects only after the change.
TEST(Connection, NoConnectionIsMadeWhileATeardownStepRuns) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    auto c = *f.client;
    EXPECT_EQ(text_of(co_await ensure_ready(c)), "ok");
    auto [tx, rx] = async::make_oneshot<ConnResult>();
    // Shared: the step is held in a std::function, which copies.
    auto sender = std::make_shared<async::OneshotSender<ConnResult>>(std::move(tx));
    // The lambda is itself a coroutine and reads its captures through the closure, so the closure
    // must outlive the step. rx may be captured by reference because the test's frame stays
    // suspended, and so alive, until the step is over.
    auto step = [&rx, c, sender]() -> asio::awaitable<VoidResult> {
      auto ex = co_await asio::this_coro::executor;
      // Detached, since awaiting the request here would deadlock: it waits for the slot, and the
      // slot is held until this step returns.
      asio::co_spawn(ex, [c, sender]() { return ensure_into(c, std::move(*sender)); }, asio::detached);
      asio::steady_timer settle(ex, 500ms);
      co_await settle.async_wait(asio::use_awaitable);
      // Half a second is ample for a local connect, so a result that has arrived by now means the
      // request did not wait.
      EXPECT_FALSE(rx.try_recv().has_value()) << "a connection was made while the step ran";
      co_return VoidResult{};
    };
    EXPECT_EQ(text_of(co_await teardown_connection_then(c, std::move(step))), "ok");
    {
      auto after = co_await rx.recv_for(5s);
      EXPECT_TRUE(after && *after) << "the waiting request connects once the step is over";
    }
    EXPECT_TRUE(co_await is_connected(c));
    co_await teardown_connection(c);
  }, 2);
  // One handshake for the first ensure_ready and one for the request that waited.
  EXPECT_EQ(gw.handshakes(), 2u);
}

// Writes the override directly instead of calling apply_gateway_url, which would also disconnect,
// forget the device token and save the setting. The tests below need the stored token to survive
// the change.
asio::awaitable<void> set_url_in_force(CoreClient client, std::string url) {
  auto override_url = co_await client->gateway_url_override.write();
  *override_url = std::move(url);
}

// The gateway URL the stored device token is bound to (none: a bare token, or nothing stored).
std::optional<std::string> stored_token_url(const ClientFixture& f) {
  auto raw = f.store->peek(auth::keyring_service_name(), auth::kGatewayDeviceTokenAccount);
  if (!raw) return std::nullopt;
  return auth::parse_stored_device_token(*raw).url;
}

// The URL in force can change without set_gateway_url (VEL_GATEWAY_URL, the settings file):
// a device token is offered only to the gateway that issued it.
TEST(Connection, ADeviceTokenIsOfferedOnlyToTheGatewayThatIssuedIt) {
  FakeGateway a;
  FakeGateway b;
  ClientFixture f(a.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
    EXPECT_EQ(stored_token_url(f), a.url());
    co_await set_url_in_force(*f.client, b.url());
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
    EXPECT_EQ(stored_token_url(f), b.url());
    // The store now holds B's token, bound to B's URL, so returning to A finds nothing that may be
    // offered there.
    co_await set_url_in_force(*f.client, a.url());
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  ASSERT_EQ(a.connects().size(), 2u);
  ASSERT_EQ(b.connects().size(), 1u);
  EXPECT_EQ(b.connects()[0].auth_form, "none");  // not A's token
  // There is one entry for the device token, not one for each gateway. Connecting to B overwrote
  // what A had issued, and A has to issue a new one.
  EXPECT_EQ(a.connects()[1].auth_form, "none");  // B's token replaced A's
  EXPECT_EQ(f.device_token(), a.connections()[1].device_token);
}

// A token stored before tokens were bound to their gateway belongs to the URL in force when
// it is first read, and to no other afterwards.
TEST(Connection, ABareTokenFromBeforeIsBoundToTheUrlInForce) {
  FakeGateway a;
  // A refuses everything, so it never issues a token. The URL found in the store afterwards can
  // then come only from reading the bare token, not from a fresh one replacing it.
  a.on_connect([](const vel::testing::ConnectRecord&) {
    return vel::testing::refusal(vel::testing::gateway_error("INVALID_REQUEST", "no"));
  });
  FakeGateway b;
  ClientFixture f(a.url());
  f.store->put(auth::keyring_service_name(), auth::kGatewayDeviceTokenAccount, "token-from-before");
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_NE(text_of(co_await ensure_ready(*f.client)), "ok");  // refused, but offered
    // The binding is written although the connect failed, and it is what keeps the token from B in
    // the next step.
    EXPECT_EQ(stored_token_url(f), a.url());
    co_await set_url_in_force(*f.client, b.url());
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  ASSERT_EQ(a.connects().size(), 1u);
  EXPECT_EQ(a.connects()[0].auth_form, "deviceToken");
  EXPECT_EQ(a.connects()[0].token, "token-from-before");
  ASSERT_EQ(b.connects().size(), 1u);
  EXPECT_EQ(b.connects()[0].auth_form, "none");
}

// Gateway errors are read without assuming their shape: a member of another type is as good
// as a missing one, and nothing throws.
TEST(Connection, RefusalsOfAnUnexpectedShapeAreReadWithoutThrowing) {
  const struct {
    std::string name;
    // "yes" is not taken for true, so that refusal is final. An unusable delay does not cancel the
    // retry: "soon" is no number, and -1e300 fits no integer type, where a plain cast would be
    // undefined in C++.
    Json first_refusal;
    // Attempts the gateway should see: 1 when the refusal is final, 2 when the client tries again
    // and is let in.
    std::size_t connects;
    bool connected;
  } cases[] = {
      {"code that is no text", {{"code", {{"nested", 1}}}, {"message", "odd"}}, 1, false},
      {"retryable that is no boolean", {{"code", "UNAVAILABLE"}, {"retryable", "yes"}, {"retryAfterMs", 50}}, 1, false},
      {"delay that is no number", {{"code", "UNAVAILABLE"}, {"retryable", true}, {"retryAfterMs", "soon"}}, 2, true},
      {"delay out of every range", {{"code", "UNAVAILABLE"}, {"retryable", true}, {"retryAfterMs", -1e300}}, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway gw;
    int refusals = 1;
    // The refusal is copied into the handler, while the counter is shared by reference, so just
    // the first connect of each case is refused.
    gw.on_connect([&refusals, refusal = c.first_refusal](const vel::testing::ConnectRecord& r) {
      if (refusals-- > 0) return vel::testing::refusal(refusal, false);
      return vel::testing::friendly_connect(r);
    });
    ClientFixture f(gw.url());
    std::string text;
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      text = text_of(co_await ensure_ready(*f.client));
      co_await teardown_connection(*f.client);
    });
    EXPECT_EQ(text == "ok", c.connected) << text;
    if (!c.connected) {
      // The whole refusal is reported as JSON, so a member of an odd type still reaches the reader
      // unchanged.
      EXPECT_EQ(text, "auth error: connect rejected: " + c.first_refusal.dump());
    }
    EXPECT_EQ(gw.connects().size(), c.connects);
  }
}

// This and the next two functions give different entry points one signature, so that the case
// table below can hold them as plain function pointers.
asio::awaitable<std::string> ensure_ready_text(CoreClient c) { co_return text_of(co_await ensure_ready(c)); }

asio::awaitable<std::string> short_connect_text(CoreClient c) {
  // Shorter than the 5000 ms the starting gateway asks for below, and the source of the "2s" in
  // the expected text.
  const ConnectOptions opts{.handshake_limit = 2000ms};
  auto r = co_await connect_client(c, protocol::ConnectAuth::none(), protocol::kOperatorScopes, opts);
  co_return text_of(r);
}

asio::awaitable<std::string> probe_error_text(CoreClient c) {
  GatewayProbe probe = co_await probe_gateway_url(c);
  co_return probe.error;
}

// URLs in error texts and log lines go without their user information, query and fragment.
TEST(Connection, UrlsInTextsAndLogsLoseWhatMayBeSecret) {
  // One marker each for user name, password and query value, so a failure shows which part got
  // through. The path /gw is no secret and stays in the expected texts.
  const std::vector<std::string> secrets = {"usr-7f3", "pw-9d2c", "tk-55e1"};
  auto with_secrets = [](const std::string& host_port) {
    return "ws://usr-7f3:pw-9d2c@" + host_port + "/gw?token=tk-55e1";
  };
  // Says "starting" and asks for a wait longer than the connect's limit: the connect gives up
  // at once, reporting the limit.
  FakeGateway starting;
  starting.on_connect([](const vel::testing::ConnectRecord&) {
    return vel::testing::refusal({{"code", "UNAVAILABLE"}, {"retryable", true}, {"retryAfterMs", 5000}}, false);
  });
  const std::string starting_host = "127.0.0.1:" + std::to_string(starting.port());
  // One capture for all cases, so the checks at the end cover the log lines of the whole test.
  vel::testing::LogCapture logs;

  const struct {
    std::string name;
    std::string url;
    asio::awaitable<std::string> (*run)(CoreClient);
    std::string expected;
  } cases[] = {
      {"connect refused", with_secrets("127.0.0.1:1"), &ensure_ready_text,
       "backend unreachable: ws connect ws://127.0.0.1:1/gw: "},
      {"gateway starting past the limit", with_secrets(starting_host), &short_connect_text,
       "backend unreachable: gateway handshake timed out after 2s: ws://" + starting_host + "/gw"},
      {"probe", with_secrets("127.0.0.1:1"), &probe_error_text, "backend unreachable: ws connect ws://127.0.0.1:1/gw: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFixture f(c.url);
    std::string text;
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      CoreClient client = *f.client;
      auto run = c.run(client);  // named: g++ 12 and temporaries across a co_await
      text = co_await std::move(run);
    });
    EXPECT_TRUE(text.starts_with(c.expected)) << text;
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  // The space after /gw belongs to the check: it shows that the logged URL ends at the path, with
  // no query behind it. Finding the line also proves that the search below has something to look
  // at.
  EXPECT_FALSE(logs.find("vel_core::connection::probe", spdlog::level::info, "probe unreachable url=ws://127.0.0.1:1/gw ")
                   .empty());
  for (const auto& record : logs.records())
    for (const auto& secret : secrets) EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
}

TEST(Connection, Classifiers) {
  for (auto m : {"config.patch", "config.apply", "update.run", "agents.files.set", "agents.create", "agents.update",
                 "agents.delete", "cron.add", "cron.update", "cron.remove", "cron.run", "skills.install", "skills.update"})
    EXPECT_TRUE(needs_admin_scope(m)) << m;
  // Config.patch shows that case matters, and cron.list that a method is not judged by its prefix,
  // since other cron methods do need the admin scope.
  for (auto m : {"config.get", "chat.send", "Config.patch", "cron.list"}) EXPECT_FALSE(needs_admin_scope(m)) << m;
  EXPECT_TRUE(needs_pairing_or_scope(CoreError::connect_rejected({{"code", "NOT_PAIRED"}})));
  // The code here is a general one; it is the message about the missing scope that makes the
  // difference.
  EXPECT_TRUE(needs_pairing_or_scope(
      CoreError::request_refused({{"code", "INVALID_REQUEST"}, {"message", "missing scope: operator.admin"}})));
  EXPECT_FALSE(needs_pairing_or_scope(CoreError::connect_rejected({{"code", "not_paired"}})));  // case matters
  // Only the gateway's fields count, never words in a text.
  EXPECT_FALSE(needs_pairing_or_scope(CoreError::auth(R"(connect rejected: {"code":"NOT_PAIRED"})")));
  // The reverse case: a pairing code counts in the code field, not when it merely appears as the
  // message.
  EXPECT_FALSE(needs_pairing_or_scope(CoreError::connect_rejected({{"code", "X"}, {"message", "NOT_PAIRED"}})));
  EXPECT_EQ(gateway_status_json(true).dump(), R"({"kind":"connected"})");
}

}  // namespace
}  // namespace vel::connection
