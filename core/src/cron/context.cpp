/*
 * Packs a client into a CronContext of callables, so that cron code can send requests and read the
 * clock without picking a connection itself. Ordinary requests follow the client's routing; admin
 * requests go over a connection obtained for that purpose.
 */
#include "vel/cron/context.hpp"

#include "vel/client/time.hpp"
#include "vel/connection/manager.hpp"

namespace vel::cron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

asio::awaitable<Result<Json>> request_routed(CoreClient client, std::string method, Json params) {
  co_return co_await connection::client_request(client, method, std::move(params));
}

// When no admin connection can be had, its error is the result and the request is not sent.
asio::awaitable<Result<Json>> request_as_admin(CoreClient client, std::string method, Json params) {
  auto conn = co_await connection::admin_connection(client);
  if (!conn) co_return fail(conn.error());
  co_return co_await protocol::connection_request(*conn, method, std::move(params));
}

}  // namespace

// The closures hold their own copies of the client, so the context can outlive the argument.
CronContext cron_context(CoreClient client) {
  return CronContext{
      .client = client,
      .request = [client](std::string method,
                          Json params) { return request_routed(client, std::move(method), std::move(params)); },
      .admin_request = [client](std::string method,
                                Json params) { return request_as_admin(client, std::move(method), std::move(params)); },
      .now = [] { return now_ms(); },
  };
}

}  // namespace vel::cron
