#pragma once

#include <nlohmann/json.hpp>

namespace vel::connection {

// The connection state as the page sees it: {"kind":"connected"} or {"kind":"disconnected"}.
inline nlohmann::ordered_json gateway_status_json(bool connected) {
  return {{"kind", connected ? "connected" : "disconnected"}};
}

}  // namespace vel::connection
