#include "vel/connection/manager.hpp"

#include <array>

#include <fmt/format.h>

#include "vel/async/blocking.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/connect.hpp"
#include "vel/connection/sync_slot.hpp"
#include "vel/gateway/cli/safe_restart.hpp"
#include "vel/gateway/config/config_rewrite.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/session_isolation.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/gateway/process/runtime.hpp"
#include "vel/protocol/refusal_codes.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using protocol::ConnectAuth;
using Conn = std::shared_ptr<GatewayConnection>;


// `channels.logout` is here too: the gateway answers it only on a connection that holds
// operator.admin, so over the ordinary one it would work only while an earlier admin method
// happened to leave the admin connection in the slot.
constexpr std::array<std::string_view, 14> kAdminMethods = {
    "config.patch", "config.apply",   "update.run",    "agents.files.set", "agents.create",
    "agents.update", "agents.delete", "cron.add",      "cron.update",      "cron.remove",
    "cron.run",     "skills.install", "skills.update", "channels.logout",
};

bool live(const Conn& c) { return c && !c->is_closed(); }

ConnectOptions options_of(const CoreClient& client) { return ConnectOptions{.connection = client->connection_options}; }

// A connect to `url` (the URL in force, read once by the caller) with the credential
// gateway_auth gives for it. A device token the gateway no longer knows is forgotten and the
// connect tried once more, to the same URL, with what is left (the shared token on the local
// gateway, else nothing).
asio::awaitable<Result<Conn>> connect_with_credential(CoreClient client, std::string url,
                                                      std::vector<std::string> scopes) {
  auto target = co_await gateway_target_for(url);
  if (!target) co_return fail(target.error());
  const bool offered_device_token = target->auth.is<ConnectAuth::DeviceToken>();
  const ConnectOptions opts = options_of(client);  // named: g++ 12 and temporaries in co_await
  auto conn = co_await connect_to(client, std::move(*target), scopes, opts);
  if (conn || !offered_device_token) co_return conn;
  const auto* refused = conn.error().connect_refusal();
  if (!refused || !refused->names(protocol::refusal::kAuthDeviceTokenMismatch)) co_return conn;
  log::core()->info("stored device token refused by the gateway; forgetting it and connecting again");
  auto forget = [] { return auth::delete_gateway_device_token(); };
  if (auto r = co_await async::spawn_blocking(std::move(forget)); !r) co_return fail(r.error());
  auto retry = co_await gateway_target_for(std::move(url));
  if (!retry) co_return fail(retry.error());
  co_return co_await connect_to(client, std::move(*retry), std::move(scopes), opts);
}

// Puts a new connection into the slot and starts its sync worker.
asio::awaitable<void> install(CoreClient client, Conn conn, bool admin) {
  {
    auto slot = co_await client->connection.lock();
    slot->conn = conn;
    slot->admin = admin;
  }
  co_await start_sync_worker(client, conn);
}

// Reads openclaw.json as the preparation needs it: an empty object when it cannot be had.
asio::awaitable<nlohmann::json> read_config_or_empty() {
  auto read = []() -> Result<nlohmann::json> {
    return gateway::load_openclaw_config().value_or(nlohmann::json::object());
  };
  auto r = co_await async::spawn_blocking(std::move(read));
  co_return r ? std::move(*r) : nlohmann::json::object();
}

// A start of the local gateway from the connect path: the upkeep's (a gateway the user stopped
// stays stopped, and the connect then fails as for any gateway that does not listen), which
// never queues behind an install.
gateway::GatewayLaunch launch_of(const CoreClient& client) {
  auto launch = gateway_launch(client, gateway::LaunchBy::upkeep);
  launch.connecting = true;
  return launch;
}

// Brings the local gateway into the shape we connect to. Failures are logged and the connect
// goes on, except while the gateway's command line is being installed or upgraded: the connect
// then fails at once with gateway_installing_error() instead of waiting for the install (which
// may take minutes) with the connection slot held.
asio::awaitable<VoidResult> prepare_local_gateway(CoreClient client) {
  auto runtime = client->local_runtime;
  if (!runtime) co_return VoidResult{};
  if (gateway::local_gateway_install_running()) co_return fail(gateway::gateway_installing_error());
  // While the user keeps the gateway stopped nothing here may start it, so none of it runs
  // (not even the command line's version); the dial then says why, or finds a gateway of ours
  // that was started some other way.
  auto kept_off = co_await async::spawn_blocking([] { return Result<bool>(gateway::local_gateway_kept_off()); });
  if (kept_off.value_or(false)) co_return VoidResult{};
  if (!co_await runtime->openclaw_installed()) co_return VoidResult{};
  const auto installing = [](const VoidResult& r) { return !r && r.error() == gateway::gateway_installing_error(); };

  auto unauthenticated = [] { return Result<bool>(gateway::local_gateway_unauthenticated()); };
  auto is_unauthenticated = co_await async::spawn_blocking(std::move(unauthenticated));
  if (is_unauthenticated.value_or(false)) {
    log::core()->info("migrating local gateway to token auth (was unauthenticated)");
    auto write = [] { return gateway::write_local_gateway_config(); };
    if (auto w = co_await async::spawn_blocking(std::move(write)); !w) {
      log::core()->warn("gateway auth migration: config write failed error={}", w.error().display());
      co_return VoidResult{};
    }
    auto r = co_await runtime->restart_local_gateway(launch_of(client));
    if (installing(r)) co_return r;
    if (!r) log::core()->warn("gateway auth migration: restart failed error={}", r.error().display());
    co_return VoidResult{};
  }

  auto before = co_await read_config_or_empty();
  bool isolated_before = gateway::session_isolation_in_place(before);
  auto migrate = [] { return gateway::migrate_local_gateway_config(); };
  auto migrated = co_await async::spawn_blocking(std::move(migrate));
  if (!migrated) {
    log::core()->warn("session isolation bootstrap failed error={}", migrated.error().display());
  } else if (migrated->changed) {
    auto after = co_await read_config_or_empty();
    if (after.empty()) after = before;
    if (!isolated_before && gateway::has_dingtalk_channel(after)) {
      auto help = co_await runtime->safe_restart_help_text();
      if (gateway::supports_safe_restart(help)) (void)co_await runtime->request_safe_restart();
    }
  }
  auto r = co_await runtime->ensure_local_gateway_running(launch_of(client));
  if (installing(r)) co_return r;
  if (!r) log::core()->warn("ensure local gateway healthy failed error={}", r.error().display());
  co_return VoidResult{};
}

}  // namespace

bool needs_admin_scope(std::string_view method) {
  return std::find(kAdminMethods.begin(), kAdminMethods.end(), method) != kAdminMethods.end();
}

bool needs_pairing_or_scope(const CoreError& e) {
  namespace refusal = protocol::refusal;
  const auto* refused = e.get<CoreError::Gateway>();
  if (!refused) return false;
  return refused->names(refusal::kNotPaired) || refused->names(refusal::kPairingRequired) ||
         refused->names(refusal::kAuthScopeMismatch) || refused->detail("reason") == refusal::kReasonScopeUpgrade ||
         refused->detail("authReason") == refusal::kAuthReasonScopeMismatch ||
         refused->message().starts_with(refusal::kMissingScopePrefix);
}

asio::awaitable<std::string> resolved_gateway_url(CoreClient client) {
  {
    auto url = co_await client->gateway_url_override.read();
    if (*url) co_return **url;
  }
  co_return client->config.gateway_url;
}

asio::awaitable<bool> is_local_gateway(CoreClient client) {
  co_return gateway::is_local_gateway_url(co_await resolved_gateway_url(client));
}

asio::awaitable<bool> is_connected(CoreClient client) {
  auto slot = co_await client->connection.lock();
  co_return live(slot->conn);
}

asio::awaitable<Result<Conn>> ensure_ready(CoreClient client) {
  Conn fresh;
  {
    // Held across the whole reconnect, so concurrent callers share one new connection.
    auto slot = co_await client->connection.lock();
    if (live(slot->conn)) co_return slot->conn;
    if (slot->conn) {
      log::core()->info("cached gateway connection is dead; reconnecting");
      slot->conn.reset();
      slot->admin = false;
    }
    std::string url = co_await resolved_gateway_url(client);
    if (gateway::is_local_gateway_url(url)) {
      if (auto prepared = co_await prepare_local_gateway(client); !prepared) co_return fail(prepared.error());
    }
    auto conn = co_await connect_with_credential(client, std::move(url), protocol::kOperatorScopes);
    if (!conn) co_return fail(conn.error());
    slot->conn = *conn;
    slot->admin = false;
    fresh = std::move(*conn);
  }
  co_await start_sync_worker(client, fresh);
  co_return fresh;
}

namespace {

// connect_admin for a URL read once by the caller.
asio::awaitable<Result<Conn>> connect_admin_at(CoreClient client, std::string url) {
  auto first = co_await connect_with_credential(client, url, protocol::kAdminScopes);
  if (first) {
    co_await install(client, *first, true);
    co_return first;
  }
  if (!needs_pairing_or_scope(first.error())) co_return fail(first.error());

  log::core()->warn("admin pairing refused ({}); rotating device identity to re-pair the loopback gateway fresh with admin",
              first.error().display());
  auto rotate = []() -> VoidResult {
    if (auto r = auth::delete_gateway_device_token(); !r) return r;
    return auth::delete_signing_key();
  };
  if (auto r = co_await async::spawn_blocking(std::move(rotate)); !r) co_return fail(r.error());

  // The shared token goes to the local gateway only: to the very URL it is offered for.
  const bool local = gateway::is_local_gateway_url(url);
  auto read_token = [local] {
    return Result<std::optional<std::string>>(local ? gateway::config_gateway_token() : std::nullopt);
  };
  auto token = co_await async::spawn_blocking(std::move(read_token));
  ConnectAuth auth = token && *token ? ConnectAuth::token(**token) : ConnectAuth::none();
  GatewayTarget target{std::move(url), std::move(auth)};  // named: g++ 12 and temporaries in co_await
  const ConnectOptions opts = options_of(client);
  auto second = co_await connect_to(client, std::move(target), protocol::kAdminScopes, opts);
  if (second) {
    co_await install(client, *second, true);
    co_return second;
  }
  if (!needs_pairing_or_scope(second.error())) co_return fail(second.error());
  log::core()->warn("admin re-pair still refused ({}); device needs a manual operator.admin grant on the gateway",
              second.error().display());
  co_return co_await ensure_ready(client);
}

}  // namespace

asio::awaitable<Result<Conn>> admin_connection(CoreClient client) {
  {
    auto slot = co_await client->connection.lock();
    if (live(slot->conn) && slot->admin) co_return slot->conn;
  }
  std::string url = co_await resolved_gateway_url(client);
  auto conn = co_await connect_with_credential(client, url, protocol::kAdminScopes);
  if (conn) {
    co_await install(client, *conn, true);
    co_return conn;
  }
  if (!needs_pairing_or_scope(conn.error())) co_return fail(conn.error());
  if (gateway::is_local_gateway_url(url)) {
    log::core()->info("admin escalation refused on local gateway ({}); re-pairing fresh with admin",
                conn.error().display());
    co_return co_await connect_admin_at(client, std::move(url));
  }
  log::core()->info("admin escalation rejected ({}); device lacks operator.admin", conn.error().display());
  co_return fail(CoreError::admin_scope_required());
}

asio::awaitable<Result<Conn>> connect_admin(CoreClient client) {
  std::string url = co_await resolved_gateway_url(client);  // apart: g++ 12 and nested co_await
  co_return co_await connect_admin_at(client, std::move(url));
}

asio::awaitable<Result<nlohmann::json>> client_request(CoreClient client, std::string_view method_name,
                                                       nlohmann::json params) {
  const std::string method(method_name);
  // Two statements, not a conditional expression: g++ 12 mishandles co_await inside ?:.
  Result<Conn> conn = fail(CoreError::cancelled());
  if (needs_admin_scope(method))
    conn = co_await admin_connection(client);
  else
    conn = co_await ensure_ready(client);
  if (!conn) co_return fail(conn.error());
  co_return co_await protocol::connection_request(*conn, method, std::move(params));
}

asio::awaitable<VoidResult> teardown_connection_then(CoreClient client, std::function<asio::awaitable<VoidResult>()> step) {
  Conn released;
  std::optional<conversation::SyncWorkerHandle> stopped;
  VoidResult done;
  {
    // Both slots at once, in start_sync_worker's order (the worker slot first): a worker start
    // for the connection we drop either comes before us, and its worker is stopped here, or
    // after us, and finds its connection gone.
    auto worker = co_await client->sync_worker.lock();
    auto slot = co_await client->connection.lock();
    stopped = std::exchange(*worker, std::nullopt);
    released = std::move(slot->conn);
    slot->admin = false;
    // Still held: a request that wants a connection waits for the step, so none is made on what
    // the step is about to change (the stored pairing, the URL in force).
    if (step) done = co_await step();
  }
  co_return done;
}

asio::awaitable<void> teardown_connection(CoreClient client) {
  (void)co_await teardown_connection_then(std::move(client), {});
}

asio::awaitable<Result<Conn>> reconnect(CoreClient client) {
  co_await teardown_connection(client);
  co_return co_await ensure_ready(client);
}

asio::awaitable<VoidResult> apply_gateway_url(CoreClient client, std::string url) {
  auto step = [client, url]() -> asio::awaitable<VoidResult> {
    auto forget = [] { return auth::delete_gateway_device_token(); };
    if (auto r = co_await async::spawn_blocking(std::move(forget)); !r) co_return r;
    {
      auto override_url = co_await client->gateway_url_override.write();
      *override_url = url;
    }
    auto save = [client, url] { return client.update_user_settings([&](UserSettings& s) { s.gateway_url = url; }); };
    co_return co_await async::spawn_blocking(std::move(save));
  };
  co_return co_await teardown_connection_then(client, std::move(step));
}

}  // namespace vel::connection
