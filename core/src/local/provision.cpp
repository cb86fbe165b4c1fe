/*
 * Sets up the local gateway for an account and later upgrades it. Provisioning runs in a fixed
 * order: install the command line, write the account's provider entry, configure and restart the
 * gateway, then connect to it; each step needs the result of the one before, and the first failure
 * ends the run. The upgrade makes its refusals first, then drops the connection, replaces the
 * runtime and connects again. File and service work runs on worker threads, while the gateway's
 * own locks are taken inside the runtime's calls.
 */
#include "vel/local/provision.hpp"

#include <optional>
#include <utility>

#include "vel/async/blocking.hpp"
#include "vel/auth/account_data.hpp"
#include "vel/auth/provider.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/config/config_rewrite.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/provider_config.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/gateway/install/node_version.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/gateway/process/gateway_process.hpp"

namespace vel::local {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

auto provision_log() { return log::get("vel_core::install::provision"); }

// The installed gateway's verdict on openclaw.json; none when there is no file to judge, the
// validator cannot be run, or it printed nothing readable. It loads the command line's whole
// configuration schema, several processor-seconds: it gets the limit of the upgrade step it
// guards, for a busy machine took more than a query's 10 s and the upgrade then went on unchecked.
asio::awaitable<std::optional<gateway::ConfigValidation>> validate_config() {
  // Looked up first because without a file there is nothing to judge, and starting the command
  // line just to learn that is slow. A failed lookup counts as no file.
  auto exists = [] {
    auto path = gateway::openclaw_config_path();
    std::error_code ec;
    return Result<bool>(path && std::filesystem::exists(*path, ec));
  };
  if (auto present = co_await async::spawn_blocking(std::move(exists)); !present || !*present) co_return std::nullopt;
  std::vector<std::string> args{"config", "validate", "--json"};
  auto out = co_await gateway::run_openclaw(std::move(args), gateway::kCliStepLimit);
  if (!out) co_return std::nullopt;
  // Only stdout is parsed, so warnings on stderr cannot spoil the JSON.
  co_return gateway::read_config_validation(out->out);
}

}  // namespace

std::string missing_api_key_text(std::string_view site) {
  return "your account has no active velmora API key — create one on " + std::string(site);
}

std::string url_host(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // The path goes before the search for "@", since a path or query may contain that sign too.
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // An IPv6 host has colons of its own, so it is cut at the bracket: [::1]:80 gives [::1]. Without
  // a closing bracket, npos + 1 wraps to 0 and the result is empty.
  if (url.starts_with('[')) return std::string(url.substr(0, url.find(']') + 1));
  return std::string(url.substr(0, url.find(':')));
}

// Each step reports "running" and later "done". A failure reports nothing more, so the last step
// left at "running" is the one that failed, and the returned error says why.
asio::awaitable<VoidResult> provision_local_gateway(CoreClient client, ProvisionProgress progress) {
  auto report = [&](std::string_view step, std::string_view status) {
    if (progress) progress(step, status);
  };

  report("runtime", "running");
  const auto runtime = client->local_runtime;
  // With the native runtime this does nothing when a command line is already installed, whatever
  // its version, so provisioning can be repeated.
  if (auto installed = co_await runtime->install_openclaw(std::string(gateway::kBaselineOpenclawVersion)); !installed)
    co_return installed;
  report("runtime", "done");

  report("provider", "running");
  const auth::AccountService svc{client->http_client, client->config.auth_base_url};
  auto profile = co_await auth::fetch_profile(svc, client->auth_lock);
  if (!profile) co_return fail(std::move(profile.error()));
  std::optional<Json> provider = auth::provider_from_profile(*profile);
  // No provider means that the profile held no usable key; the text sends the user to the host the
  // account came from.
  if (!provider) co_return fail(CoreError::internal(missing_api_key_text(url_host(client->config.auth_base_url))));
  auto write = [entry = std::move(*provider)] { return gateway::write_provider_config(entry); };
  if (auto written = co_await async::spawn_blocking(std::move(write)); !written) co_return written;
  report("provider", "done");

  report("gateway", "running");
  // Both configuration writes come before the restart, so that the gateway starts with them in
  // place.
  if (auto configured = co_await async::spawn_blocking(&gateway::write_local_gateway_config); !configured) co_return configured;
  auto unit = [] {
    // An enabled user service could start a second gateway on the same port, so it goes before the
    // restart.
    gateway::remove_gateway_user_service();  // (runs systemctl)
    return VoidResult{};
  };
  (void)co_await async::spawn_blocking(std::move(unit), async::program_pool());
  // Always stopped and started again, healthy or not.
  if (auto restarted = co_await runtime->restart_local_gateway(gateway_launch(client)); !restarted) co_return restarted;
  report("gateway", "done");

  report("connect", "running");
  // By name, as the gateway's own tools write it; both spellings count as the local gateway.
  const std::string url(gateway::kLocalGatewayUrlByName);
  if (auto applied = co_await connection::apply_gateway_url(client, url); !applied) co_return applied;
  // A stored URL proves nothing yet; provisioning counts as done only once an admin connection
  // stands.
  auto admin = co_await connection::connect_admin(client);
  if (!admin) co_return fail(std::move(admin.error()));
  report("connect", "done");
  provision_log()->info("local gateway provisioned url={}", url);
  co_return VoidResult{};
}

// A remote gateway and an unreadable version both give the default status, so the caller sees no
// error in either case.
asio::awaitable<gateway::GatewayUpgradeStatus> gateway_runtime_upgrade_status(CoreClient client) {
  const bool local = co_await connection::is_local_gateway(client);
  if (!local) co_return gateway::GatewayUpgradeStatus{};
  const auto version = co_await client->local_runtime->openclaw_version();
  if (!version) co_return gateway::GatewayUpgradeStatus{};
  co_return gateway::gateway_upgrade_status_of(true, version);
}

// Whatever can refuse the upgrade is asked before the first change, so a refused upgrade leaves
// configuration, connection and runtime as they were.
asio::awaitable<VoidResult> upgrade_gateway_runtime(CoreClient client) {
  if (!co_await connection::is_local_gateway(client)) co_return fail(CoreError::internal(std::string(gateway::kUpgradeRemoteText)));

  const auto runtime = client->local_runtime;
  const auto status = gateway::gateway_upgrade_status_of(true, co_await runtime->openclaw_version());
  // A version newer than the baseline is refused, since reinstalling would replace it with an
  // older one. An equal version passes and is installed again; an unknown one skips the check.
  if (status.current && !status.outdated &&
      gateway::parse_version_triple(*status.current) > gateway::parse_version_triple(gateway::kBaselineOpenclawVersion))
    co_return fail(CoreError::internal(gateway::downgrade_refusal_text(*status.current)));

  // Only a clear "invalid" stops the upgrade; when no verdict can be had it goes on.
  if (auto verdict = co_await validate_config(); verdict && !verdict->valid)
    co_return fail(CoreError::internal(gateway::upgrade_abort_text(*verdict)));

  // A failed migration is logged and the upgrade continues with the configuration as it is.
  if (auto migrated = co_await async::spawn_blocking(&gateway::migrate_local_gateway_config); !migrated)
    provision_log()->warn("upgrade: configuration migration failed error={}", migrated.error().display());

  // The reinstall stops the gateway at the other end, so the connection is closed in an orderly
  // way first.
  co_await connection::teardown_connection(client);
  if (auto replaced = co_await runtime->reinstall_openclaw(std::string(gateway::kBaselineOpenclawVersion),
                                                        gateway_launch(client));
      !replaced)
    co_return replaced;
  // An error here means that the new runtime is in place but could not be reached; the upgrade is
  // not undone.
  auto connected = co_await connection::ensure_ready(client);
  if (!connected) co_return fail(std::move(connected.error()));
  provision_log()->info("gateway runtime upgraded version={}", gateway::kBaselineOpenclawVersion);
  co_return VoidResult{};
}

}  // namespace vel::local
