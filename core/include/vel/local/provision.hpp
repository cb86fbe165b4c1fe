#pragma once

// Setting up the local gateway on this machine (first run), and moving its runtime to the
// version this program installs.
//
// Provisioning runs four steps in order, "runtime", "provider", "gateway", "connect", each
// reported as "running" and then "done"; the first failing step ends it with its error and
// gets no "done". Nothing done before is undone: running it again is how to go on.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/gateway/install/gateway_upgrade.hpp"

namespace vel::local {

// step: "runtime", "provider", "gateway", "connect"; status: "running", "done".
using ProvisionProgress = std::function<void(std::string_view step, std::string_view status)>;

// The text of a signed-in account without an API key; `site` is the host of the account service.
std::string missing_api_key_text(std::string_view site);

// The host of a URL ("https://user@www.example.org:8443/x" → "www.example.org").
std::string url_host(std::string_view url);

boost::asio::awaitable<VoidResult> provision_local_gateway(CoreClient client, ProvisionProgress progress);

// Whether the local gateway is managed here, its version and whether it is below the baseline.
// Never fails.
boost::asio::awaitable<gateway::GatewayUpgradeStatus> gateway_runtime_upgrade_status(CoreClient client);

// Validates the configuration with the installed gateway (an invalid one stops the upgrade
// before anything changes; no file, or no readable verdict, does not), then stops the local
// gateway, installs the baseline version and starts it again. An installed version above the
// baseline is kept: the upgrade refuses to move it back.
boost::asio::awaitable<VoidResult> upgrade_gateway_runtime(CoreClient client);

}  // namespace vel::local
