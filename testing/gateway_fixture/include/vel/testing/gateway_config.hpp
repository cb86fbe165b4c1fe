#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel::testing {

// What differs between test gateways' openclaw.json files.
struct TestGatewayConfigParams {
  std::uint16_t port = 0;
  std::string token;           // 48 hex digits
  std::string model_base_url;  // "http://127.0.0.1:<port>/v1"
  std::filesystem::path log_file;
  std::string model_id = "glm-5.1";  // the default model
  // A second model of the provider, so that a session's model can be switched. Its entry
  // carries the built-in catalogue's reasoning efforts, as the account's refresh writes them.
  std::string second_model_id = "deepseek-v4-flash";
};

// The openclaw.json of a test gateway: token auth, mDNS off, no heartbeat turns, no update
// check, its own log file, the `velmora` provider with two models on the fake model service,
// isolated sessions.
nlohmann::json test_gateway_config(const TestGatewayConfigParams& p);

// The model ids of the test gateway's `velmora` provider, in order.
std::vector<std::string> test_gateway_model_ids(const TestGatewayConfigParams& p = {});

// 48 random hex digits.
std::string random_token();

}  // namespace vel::testing
