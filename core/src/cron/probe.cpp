/*
 * Finds out whether the gateway supports cron.runs by asking for a single entry, repeating the
 * request over the admin connection if the first is refused for lack of admin scope.
 */
#include "vel/cron/probe.hpp"

#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/cron/outcomes.hpp"

namespace vel::cron {
namespace {

using Json = nlohmann::json;

Json runs_probe_params() { return {{"scope", "all"}, {"limit", 1}, {"sortDir", "desc"}}; }

}  // namespace

boost::asio::awaitable<Result<bool>> probe_cron_runs(CronContext ctx) {
  auto reply = co_await ctx.request("cron.runs", runs_probe_params());
  if (!reply && is_admin_scope_refusal(reply.error())) {
    log::core()->info("cron.runs refused without operator.admin; asking again over the admin connection");
    reply = co_await ctx.admin_request("cron.runs", runs_probe_params());
  }
  if (!reply) {
    // Tested after the possible retry, so an unknown method on either connection means false;
    // other failures stay errors.
    if (is_method_not_found(reply.error())) co_return false;
    co_return fail(reply.error());
  }
  if (vel::json::array_member(*reply, "entries")) co_return true;
  co_return fail(CoreError::internal(std::string(kIncompatibleRunsReply)));
}

}  // namespace vel::cron
