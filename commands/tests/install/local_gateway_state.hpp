#pragma once

// The openclaw.json of a local gateway in a test's state folder: the local port, a token of its
// own, a model service nobody answers, the log in the state folder.

#include <filesystem>

#include <nlohmann/json.hpp>

#include "vel/testing/gateway_config.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands::test {

// Writes it to <state>/openclaw.json and gives it back.
inline nlohmann::json write_local_gateway_config(const std::filesystem::path& state) {
  auto config = vel::testing::test_gateway_config({.port = 18789,
                                                   .token = vel::testing::random_token(),
                                                   .model_base_url = "http://127.0.0.1:9/v1",
                                                   .log_file = state / "file.log"});
  vel::testing::write_file(state / "openclaw.json", config.dump(2));
  return config;
}

}  // namespace vel::commands::test
