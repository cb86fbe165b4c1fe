#pragma once

// The page's one general road to the gateway's methods: a fixed list of method names it may
// send, each over the connection the core picks for it (admin methods over the admin one).

#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/core_client/core_client.hpp"

namespace vel::connection {

// The 29 method names the page may send, in a fixed order.
std::span<const std::string_view> page_gateway_methods();
// Exact comparison: same length, same bytes, case-sensitive, nothing trimmed.
bool is_page_gateway_method(std::string_view method);

// Refuses a method outside the list with Internal "gateway method not allowed from UI: <method>"
// before anything is opened or sent; otherwise client_request with the params as given, and
// the reply payload unchanged.
boost::asio::awaitable<Result<nlohmann::json>> gateway_request(CoreClient client, std::string method,
                                                               nlohmann::json params);

}  // namespace vel::connection
