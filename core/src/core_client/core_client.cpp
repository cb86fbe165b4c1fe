/*
 * Builds the shared client state from a config: HTTP client, data directory, conversation store,
 * user settings and local gateway runtime. A failure in one of the first three steps ends
 * construction with an error.
 */
#include "vel/core_client/core_client.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "vel/client/files.hpp"
#include "vel/gateway/process/runtime.hpp"

namespace vel {

Result<CoreClient> core_client_new(ClientConfig config) {
  auto http = HttpClient::build({.user_agent = default_user_agent()});
  if (!http) return fail(CoreError::internal("build HTTP client: " + http.error()));

  std::error_code ec;
  // Must come before the store is opened in this directory. A directory that already exists sets
  // no error.
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec)
    return fail(CoreError::internal(
        fmt::format("create data_dir {}: {}", config.data_dir.string(), os_error_text(ec))));

  auto store = conversation::open_conversation_store(config.data_dir);
  if (!store) return fail(store.error());

  auto settings = load_user_settings(config.data_dir);
  // The config is moved from here, so the reads of data_dir above have to stay ahead of this line.
  auto state = std::make_shared<CoreClientState>(std::move(config), std::move(*http), std::move(*store),
                                                 std::move(settings.gateway_url));
  state->agent_memory.store(settings.agent_memory.value_or(false), std::memory_order_relaxed);
  state->local_runtime = gateway::default_local_gateway_runtime();
  return CoreClient(std::move(state));
}

}  // namespace vel
