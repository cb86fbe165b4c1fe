#include "startup.hpp"

#include <cstdio>
#include <cstdlib>

#include "vel/client/log.hpp"

namespace velmora {

vel::CoreClient start_core() {
  vel::log::init_from_env();
  auto config = vel::client_config_from_env();
  vel::log::get("velmora_lib")
      ->info("starting Velmora gateway_url={} data_dir={} locale={}", config.gateway_url, config.data_dir.string(),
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
