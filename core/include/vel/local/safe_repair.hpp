#pragma once

// Repairing direct-message isolation on the local managed gateway, and making the gateway take
// it up:
//
//   auto outcome = co_await local::safe_repair_gateway(client);
//
// The isolation bootstrap runs first. When DingTalk is configured the gateway is asked for its
// safe restart (which waits for running work); a gateway without one that is listening is
// restarted plainly; otherwise the configuration waits for the gateway's next start. The
// outcome says which, in one sentence for the user and a kind for the page; a safe restart the
// gateway refuses is answered with the gateway's own words (config_only).

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/gateway/process/local_port.hpp"

namespace vel::local {

enum class SafeRepairKind {
  already_correct,
  config_only,
  scheduled,
  deferred,
  coalesced,
  restarted,
  upgrade_required,  // the page's own kind; this repair never answers it
};

std::string_view safe_repair_kind_name(SafeRepairKind kind);

struct SafeRepairOutcome {
  SafeRepairKind kind = SafeRepairKind::already_correct;
  std::uint32_t active_count = 0;
  std::string message;
  bool operator==(const SafeRepairOutcome&) const = default;
};

// {kind, active_count, message}, in that order.
nlohmann::ordered_json to_json(const SafeRepairOutcome& outcome);

inline constexpr std::string_view kSafeRepairLocalOnlyText = "safe repair is only available for the local managed gateway";

struct SafeRepairOptions {
  // Where a gateway without a safe restart is looked for before a plain restart; tests use a
  // port of their own.
  std::uint16_t gateway_port = gateway::kLocalGatewayPort;
};

// Fails with Internal kSafeRepairLocalOnlyText for a gateway that is not the local one (the
// file is not touched), and with the bootstrap's, the configuration path's and a plain
// restart's errors. A safe restart that gives no usable reply never fails it.
boost::asio::awaitable<Result<SafeRepairOutcome>> safe_repair_gateway(CoreClient client, SafeRepairOptions options = {});

}  // namespace vel::local
