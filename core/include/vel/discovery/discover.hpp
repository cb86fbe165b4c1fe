#pragma once

// Browsing the local network for gateways that announce "_openclaw-gw._tcp.local.".
//
//   auto found = co_await discover_lan_gateways(std::optional<std::uint32_t>(1500));
//   for (const GatewayCandidate& c : *found) ...
//
// Each call starts its own browser, collects resolved records by full name until the window
// ends (or the browser's stream does), stops the browser and answers one candidate per name
// still present, in no particular order. Nothing is kept between calls.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/discovery/candidate.hpp"
#include "vel/discovery/mdns.hpp"

namespace vel::discovery {

inline constexpr const char* kGatewayServiceType = "_openclaw-gw._tcp.local.";

// The browse window: 3000 ms when absent, else `timeout_ms` held to 200..10000 ms.
std::chrono::milliseconds discovery_window(std::optional<std::uint32_t> timeout_ms);

// Failures (Internal): "mdns daemon: <text>" when the browser cannot start, "mdns browse: <text>"
// when the browse is refused, "mdns recv join: <text>" when a wait on the blocking pool fails.
// Finding nothing is an empty list. Each wait for an event runs on the blocking pool.
boost::asio::awaitable<Result<std::vector<GatewayCandidate>>> discover_lan_gateways(
    MdnsFacility& facility, std::optional<std::uint32_t> timeout_ms);

// The same on this platform's facility (Avahi).
boost::asio::awaitable<Result<std::vector<GatewayCandidate>>> discover_lan_gateways(
    std::optional<std::uint32_t> timeout_ms);

}  // namespace vel::discovery
