// vel-invoke: the program's commands without a window. See driver.hpp and script.hpp.

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "driver.hpp"
#include "vel/async/task_pool.hpp"
#include "vel/client/config.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/connection/manager.hpp"
#include "vel/core_client/core_client.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

}  // namespace

int main() {
  // Made first so that it goes last: what the core keeps may hold its timers and handlers.
  vel::async::TaskPool tasks;

  // Standard output carries only the JSON lines.
  vel::log::init_from_env(vel::log::Output::Stderr);
  auto config = vel::client_config_from_env();
  vel::log::get("vel_invoke")
      ->info("starting vel-invoke gateway_url={} data_dir={} locale={}", vel::url_for_log(config.gateway_url),
             config.data_dir.string(), config.locale);
  auto core = vel::core_client_new(std::move(config));
  if (!core) {
    std::fprintf(stderr, "vel-core failed to initialize \u2014 fatal: %s\n", core.error().debug().c_str());
    std::fflush(stderr);
    return 1;
  }
  vel::CoreClient client = std::move(*core);

  std::ios::sync_with_stdio(false);
  vel::invoke::LineWriter out(std::cout);
  auto events = std::make_shared<vel::invoke::EventLog>(out);
  vel::invoke::Driver driver(client, tasks.executor(), out, events);
  driver.run(std::cin);

  // End of input: close the gateway connection politely, then stop.
  auto closed = asio::co_spawn(
      tasks.executor(), [client]() { return vel::connection::teardown_connection(client); }, asio::use_future);
  if (closed.wait_for(5s) != std::future_status::ready)
    vel::log::get("vel_invoke")->warn("teardown did not finish in time");
  if (!tasks.stop(5s)) vel::log::get("vel_invoke")->warn("blocking work did not finish in time");
  std::cout.flush();
  return 0;
}
