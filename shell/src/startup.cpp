/*
 * Holds the steps main takes before the window exists: logging, then either the gateway-only run
 * or the building of the core client. It also answers the page's file requests from the embedded
 * asset table. install_logging comes first because the other start-up steps write to the log.
 */
#include "startup.hpp"

#include <cstdio>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "vel/assets/asset_table.hpp"
#include "vel/client/config.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/client/user_settings.hpp"
#include "vel/gateway/process/runtime.hpp"

namespace velmora {

void install_logging() { vel::log::init_from_env(); }

int run_gateway_only() {
  auto log = vel::log::get("velmora_lib");
  boost::asio::io_context io;
  // Starts out as a failure, so success is logged only if the completion handler stored it.
  vel::VoidResult outcome = vel::fail(vel::CoreError::internal("not run"));
  auto runtime = vel::gateway::default_local_gateway_runtime();
  // No core here: the agent-memory choice comes straight from the user's settings.
  const bool memory = vel::load_user_settings(vel::client_config_from_env().data_dir).agent_memory.value_or(false);
  boost::asio::co_spawn(
      io, [runtime, memory]() { return runtime->ensure_local_gateway_running({.agent_memory = memory}); },
      [&outcome](std::exception_ptr e, vel::VoidResult r) {
        outcome = e ? vel::fail(vel::CoreError::internal("gateway start failed")) : std::move(r);
      });
  // Blocks until the coroutine has ended and its handler has run, which keeps the handler's
  // reference to outcome valid.
  io.run();
  if (outcome) {
    log->info("gateway-only launch: gateway is up");
  } else {
    log->warn("gateway-only launch failed error={}", outcome.error().display());
  }
  // A failed start is only logged; the exit code is 0 either way.
  log->flush();
  return 0;
}

AssetAnswer embedded_asset(std::string_view path) {
  auto asset = vel::assets::AssetTable::embedded().get(path);
  // Any failed lookup is answered with 500 and the error's text as the body.
  if (!asset) return AssetAnswer{500, "text/plain", asset.error().display(), {}};
  AssetAnswer answer{200, asset->content_type, std::move(asset->bytes), {}};
  if (asset->csp) answer.headers.emplace_back("Content-Security-Policy", *asset->csp);
  return answer;
}

vel::CoreClient start_core() {
  auto config = vel::client_config_from_env();
  // Logged before config is moved into the core below.
  vel::log::get("velmora_lib")
      ->info("starting Velmora gateway_url={} data_dir={} locale={}", vel::url_for_log(config.gateway_url),
             config.data_dir.string(),
             config.locale);
  auto core = vel::core_client_new(std::move(config));
  if (!core) {
    std::fprintf(stderr, "vel-core failed to initialize \u2014 fatal: %s\n", core.error().debug().c_str());
    std::fflush(stderr);
    std::abort();
  }
  return std::move(*core);
}

}  // namespace velmora
