#include "vel/connection/gateway_request.hpp"

#include <algorithm>
#include <array>

#include "vel/client/log.hpp"
#include "vel/connection/manager.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;

// Reads first, then the writes that need the admin connection (see needs_admin_scope).
// `skills.bins` stays listed although the gateway answers it to node clients only: the page
// gets the gateway's refusal as an error and shows no data.
constexpr std::array<std::string_view, 29> kPageMethods = {
    "status",          "config.get",        "models.list",   "sessions.describe",  "agents.list",
    "agents.files.list", "agents.files.get", "sessions.files.list", "sessions.files.get", "agent.identity.get",
    "skills.status",   "skills.bins",       "channels.status", "cron.list",        "chat.history",
    "logs.tail",       "config.apply",      "config.patch",  "agents.create",      "agents.update",
    "agents.delete",   "agents.files.set",  "channels.logout", "cron.add",         "cron.update",
    "cron.remove",     "cron.run",          "skills.install", "skills.update",
};

}  // namespace

std::span<const std::string_view> page_gateway_methods() { return kPageMethods; }

bool is_page_gateway_method(std::string_view method) {
  return std::find(kPageMethods.begin(), kPageMethods.end(), method) != kPageMethods.end();
}

asio::awaitable<Result<nlohmann::json>> gateway_request(CoreClient client, std::string method,
                                                        nlohmann::json params) {
  if (!is_page_gateway_method(method)) {
    log::get("vel_core::connection")->warn("gateway method refused method={}", method);
    co_return fail(CoreError::internal("gateway method not allowed from UI: " + method));
  }
  co_return co_await client_request(std::move(client), method, std::move(params));
}

}  // namespace vel::connection
