#include "vel/local/account_model_refresh.hpp"

#include <optional>
#include <string>
#include <vector>

#include "vel/async/blocking.hpp"
#include "vel/auth/account_data.hpp"
#include "vel/auth/provider.hpp"
#include "vel/client/log.hpp"
#include "vel/gateway/config/account_models.hpp"
#include "vel/gateway/config/provider_config.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/gateway/process/runtime.hpp"

namespace vel::local {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// What the configuration says before and after the profile is in.
struct ConfigView {
  std::vector<std::string> ids;
  bool entries_stale = false;
  bool wildcards_missing = false;
};

Result<ConfigView> read_config_view() {
  ConfigView view;
  if (auto root = gateway::read_config_for_model_refresh()) {
    view.ids = gateway::configured_account_model_ids(*root);
    view.entries_stale = gateway::account_model_entries_stale(*root);
    view.wildcards_missing = gateway::default_model_wildcards_missing(*root);
  }
  return view;
}

VoidResult write_entry(Json provider) { return gateway::write_provider_config(provider); }

asio::awaitable<Result<ConfigView>> config_view() {
  auto view = co_await async::spawn_blocking(&read_config_view);
  co_return view;
}

asio::awaitable<VoidResult> rewrite(Json provider) {
  auto job = [provider = std::move(provider)]() mutable { return write_entry(std::move(provider)); };
  auto written = co_await async::spawn_blocking(std::move(job));
  co_return written;
}

}  // namespace

asio::awaitable<Result<bool>> refresh_account_models(CoreClient client, AccountModelRefreshOptions opts) {
  auto before = co_await config_view();
  if (!before) co_return fail(std::move(before.error()));
  if (before->ids.empty()) co_return false;  // not provisioned: nothing to refresh

  const auth::AccountService svc{client->http_client, client->config.auth_base_url};
  auto profile = co_await auth::fetch_profile(svc, client->auth_lock);
  if (!profile) co_return fail(std::move(profile.error()));
  std::optional<Json> provider = auth::provider_from_profile(*profile);
  if (!provider) co_return false;  // the account has no usable key
  const std::vector<std::string> new_ids = auth::model_ids_of(*provider);
  if (new_ids.empty()) co_return false;

  // The file is read again: the profile request may have taken a while.
  auto now = co_await config_view();
  if (!now) co_return fail(std::move(now.error()));
  const bool ids_differ = !gateway::same_model_id_set(before->ids, new_ids);
  if (!now->entries_stale && !now->wildcards_missing && !ids_differ) co_return false;

  auto written = co_await rewrite(std::move(*provider));
  if (!written) co_return fail(std::move(written.error()));

  const bool listening = co_await gateway::tcp_port_open(opts.gateway_port);
  if (!listening) co_return true;
  auto restarted = co_await client->local_runtime->restart_local_gateway(gateway_launch(client));
  if (!restarted) {
    // Among others the restart that was refused because the gateway could not be started again.
    log::core()->warn("account models written; the gateway reads them at its next restart error={}",
                      restarted.error().display());
    co_return fail(std::move(restarted.error()));
  }
  auto reconnected = co_await connection::reconnect(client);
  (void)reconnected;  // the next call that needs the gateway reconnects again
  co_return true;
}

}  // namespace vel::local
