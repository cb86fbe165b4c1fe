#pragma once

// Probing the gateway at the URL in force: one full handshake on a private connection under a
// short limit, reported as a value. The live connection, its admin flag and the sync worker are
// never touched; a device token the gateway hands out is kept, as an ordinary connect keeps it,
// and one that cannot be kept makes the probe unreachable with the store's error, as that
// connect fails with it.
//
//   auto probe = co_await connection::probe_gateway_url(client);
//   page_answer(probe.to_json());   // {"state":"connected","url":…,"paired":…,…}

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/core_client/core_client.hpp"

namespace vel::connection {

struct GatewayProbe {
  enum class State { Connected, ReachableNeedsPairing, Unreachable };

  State state = State::Unreachable;
  std::string url;
  // Connected only.
  bool paired = false;
  std::optional<std::string> server_name;
  std::uint16_t protocol = 0;
  // ReachableNeedsPairing and Unreachable only.
  std::string error;

  // Tagged by "state" ("connected", "reachable_needs_pairing", "unreachable"), then the fields
  // of that state in order: url, paired, server_name, protocol — or url, error.
  nlohmann::ordered_json to_json() const;

  bool operator==(const GatewayProbe&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GatewayProbe& p);

struct ProbeOptions {
  std::chrono::milliseconds limit{5'000};  // the whole network part: connect to hello-ok
};

// The name a hello-ok's `server` object gives: its `name` when it has that key (none when that
// is not text), else its `version` when that is text, else none.
std::optional<std::string> probe_server_name(const nlohmann::json& server);

// Never fails: every outcome is a GatewayProbe. Credentials as for an ordinary connect
// (gateway::gateway_auth for the URL in force, read once): the device token that gateway issued,
// else the shared token of openclaw.json but only when the URL is the local gateway's, else
// none; the local gateway is dialled at 127.0.0.1. The scopes are the ordinary read/write ones.
// `paired` counts a device token of this gateway only. Log lines name the URL as url_for_log
// gives it.
boost::asio::awaitable<GatewayProbe> probe_gateway_url(CoreClient client, ProbeOptions opts = {});

}  // namespace vel::connection
