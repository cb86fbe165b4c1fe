#pragma once

// The text of the frames the fake writes, with the envelope keys in the gateway's order
// (type first); JSON values inside keep nlohmann's order.

#include <cstdint>
#include <optional>
#include <string>

#include "vel/testing/fake_gateway.hpp"

namespace vel::testing::fake {

// Compact JSON; invalid UTF-8 in strings is replaced rather than thrown about.
std::string compact(const Json& value);

// `{"type":"res","id":…,"ok":…[,"payload"|"error"]}`; nothing for an ignored reply.
std::optional<std::string> res_text(const std::string& id, const Reply& reply);
std::string event_text(const std::string& name, const Json& payload, std::optional<std::uint64_t> seq);

}  // namespace vel::testing::fake
