/*
 * Sets up an OpenClaw gateway on this machine, connects the client to it, and can later move that
 * gateway to the baseline version. Provisioning runs four steps in order (runtime, provider,
 * gateway, connect); the first one to fail ends the run with its error, and what earlier steps
 * wrote stays in place. The upgrade makes its checks first: the gateway must be local, the move
 * must not be a downgrade, and the installed gateway must not reject its configuration. Only then
 * does it tear down the connection, reinstall and reconnect. File work goes to a blocking pool so
 * that it does not hold up the coroutine's executor.
 */
#include "vel/connection/provision.hpp"

#include <optional>
#include <utility>

#include "vel/async/blocking.hpp"
#include "vel/auth/account_data.hpp"
#include "vel/auth/provider.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/config_rewrite.hpp"
#include "vel/gateway/local_port.hpp"
#include "vel/gateway/local_runtime.hpp"
#include "vel/gateway/node_version.hpp"
#include "vel/gateway/openclaw_cli.hpp"
#include "vel/gateway/openclaw_config.hpp"
#include "vel/gateway/process_control.hpp"
#include "vel/gateway/state_dir.hpp"
#include "vel/gateway/provider_config.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

auto provision_log() { return log::get("vel_core::install::provision"); }

// Takes f by value and moves it on to the pool, so a callable passed here should own whatever it
// uses.
template <class F>
auto off_runtime(F f) -> asio::awaitable<decltype(f())> {
  co_return co_await async::spawn_blocking(std::move(f));
}

// The installed gateway's verdict on openclaw.json; none when there is no file to judge, the
// validator cannot be run, or it printed nothing readable.
asio::awaitable<std::optional<gateway::ConfigValidation>> validate_config() {
  auto exists = [] {
    auto path = gateway::openclaw_config_path();
    // With an error_code, exists() answers false for a path it cannot examine instead of throwing
    // on the pool thread.
    std::error_code ec;
    return Result<bool>(path && std::filesystem::exists(*path, ec));
  };
  // A failed check and a missing file both end as none, which callers read as "no verdict", not as
  // "invalid".
  if (auto present = co_await off_runtime(std::move(exists)); !present || !*present) co_return std::nullopt;
  std::vector<std::string> args{"config", "validate", "--json"};
  auto out = co_await gateway::run_openclaw(std::move(args));
  if (!out) co_return std::nullopt;
  co_return gateway::read_config_validation(out->out);
}

}  // namespace

std::string missing_api_key_text(std::string_view site) {
  return "your account has no active velmora API key — create one on " + std::string(site);
}

// Cuts a URL down to its host. Once the scheme is gone, u@box:81/p becomes u@box:81, then box:81,
// then box. The path must be cut before the search for '@', or an '@' in the path would be taken
// for the end of the user part.
std::string url_host(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // A bracketed IPv6 host has colons of its own, so it is cut after ']' and never reaches the port
  // split: [::1]:81 gives [::1].
  if (url.starts_with('[')) return std::string(url.substr(0, url.find(']') + 1));
  return std::string(url.substr(0, url.find(':')));
}

asio::awaitable<VoidResult> provision_local_gateway(CoreClient client, ProvisionProgress progress) {
  // The callback may be empty. A step that fails reports "running" but never "done", so the last
  // step reported is the one that failed.
  auto report = [&](std::string_view step, std::string_view status) {
    if (progress) progress(step, status);
  };

  report("runtime", "running");
  if (auto installed = co_await gateway::install_openclaw_unless_present(std::string(gateway::kBaselineOpenclawVersion));
      !installed)
    co_return installed;
  report("runtime", "done");

  report("provider", "running");
  const auth::AccountService svc{client->http_client, client->config.auth_base_url};
  auto profile = co_await auth::fetch_profile(svc, client->auth_lock);
  if (!profile) co_return fail(std::move(profile.error()));
  // No provider entry in the profile means the account has no usable key, so the run ends here,
  // before any configuration is written.
  std::optional<Json> provider = auth::provider_from_profile(*profile);
  if (!provider) co_return fail(CoreError::internal(missing_api_key_text(url_host(client->config.auth_base_url))));
  // The entry is moved into the lambda because the write happens on another thread.
  auto write = [entry = std::move(*provider)] { return gateway::write_provider_config(entry); };
  if (auto written = co_await off_runtime(std::move(write)); !written) co_return written;
  report("provider", "done");

  report("gateway", "running");
  if (auto configured = co_await off_runtime(&gateway::write_local_gateway_config); !configured) co_return configured;
  // The lambda reports success whatever the removal did, and the awaited result is dropped as
  // well, so no error value from this step ends provisioning.
  auto unit = [] {
    gateway::remove_gateway_user_service();  // (runs systemctl)
    return VoidResult{};
  };
  (void)co_await async::spawn_blocking(std::move(unit), async::program_pool());
  // Always stopped and started again, healthy or not.
  if (auto restarted = co_await gateway::restart_local_gateway(gateway_launch(client)); !restarted) co_return restarted;
  report("gateway", "done");

  report("connect", "running");
  const std::string url = "ws://localhost:" + std::to_string(gateway::kLocalGatewayPort);
  // The URL has to be applied first: connect_admin is given only the client and no URL of its own.
  if (auto applied = co_await apply_gateway_url(client, url); !applied) co_return applied;
  auto admin = co_await connect_admin(client);
  if (!admin) co_return fail(std::move(admin.error()));
  report("connect", "done");
  provision_log()->info("local gateway provisioned url={}", url);
  co_return VoidResult{};
}

asio::awaitable<gateway::RuntimeUpgradeStatus> gateway_runtime_upgrade_status(CoreClient client) {
  const bool local = co_await is_local_gateway(client);
  // A remote gateway and a missing installation both give a default status. The installation is
  // not even looked up when the gateway is remote.
  if (!local || !co_await gateway::openclaw_installed()) co_return gateway::RuntimeUpgradeStatus{};
  co_return gateway::runtime_upgrade_status_of(true, co_await gateway::openclaw_version());
}

asio::awaitable<VoidResult> upgrade_gateway_runtime(CoreClient client) {
  if (!co_await is_local_gateway(client)) co_return fail(CoreError::internal(std::string(gateway::kUpgradeRemoteText)));

  const auto status = gateway::runtime_upgrade_status_of(true, co_await gateway::openclaw_version());
  // Refuses only a version strictly above the baseline. If the baseline were 2.0.0, an installed
  // 2.0.1 would be refused, while 2.0.0 itself would go on and be installed again. When no current
  // version is known, the check is skipped.
  if (status.current && !status.outdated &&
      gateway::parse_version_triple(*status.current) > gateway::parse_version_triple(gateway::kBaselineOpenclawVersion))
    co_return fail(CoreError::internal(gateway::downgrade_refusal_text(*status.current)));

  // Only a verdict of "invalid" stops the upgrade; having no verdict lets it go on. This comes
  // before the teardown, so a refusal leaves the connection up.
  if (auto verdict = co_await validate_config(); verdict && !verdict->valid)
    co_return fail(CoreError::internal(gateway::upgrade_abort_text(*verdict)));

  // A failed migration is logged and the upgrade carries on.
  if (auto migrated = co_await off_runtime(&gateway::migrate_local_gateway_config); !migrated)
    provision_log()->warn("upgrade: configuration migration failed error={}", migrated.error().display());

  // From here on the old connection is gone, so an error from the reinstall is returned with the
  // client disconnected.
  co_await teardown_connection(client);
  if (auto replaced = co_await gateway::reinstall_local_gateway(std::string(gateway::kBaselineOpenclawVersion),
                                                               gateway_launch(client));
      !replaced)
    co_return replaced;
  auto connected = co_await ensure_ready(client);
  if (!connected) co_return fail(std::move(connected.error()));
  provision_log()->info("gateway runtime upgraded version={}", gateway::kBaselineOpenclawVersion);
  co_return VoidResult{};
}

}  // namespace vel::connection
