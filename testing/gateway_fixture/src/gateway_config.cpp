/*
 * Builds the JSON settings a gateway under test starts from, and makes tokens for it. The
 * parameters supply the port, token, log file, model ids and model server address, while the rest
 * is fixed here. The default agent model is the first model id behind the prefix that is also the
 * provider's key, so the two spellings have to change together.
 */
#include "vel/testing/gateway_config.hpp"

#include <random>

#include <fmt/format.h>

namespace vel::testing {

using Json = nlohmann::json;

Json test_gateway_config(const TestGatewayConfigParams& p) {
  const std::string model_ref = "velmora/" + p.model_id;
  Json model = {
      {"id", p.model_id},
      {"name", p.model_id},
      {"reasoning", true},
      {"input", {"text"}},
      {"contextWindow", 204800},
      {"maxTokens", 65536},
      {"cost", {{"input", 0.878}, {"output", 3.51}, {"cacheRead", 0.1903}, {"cacheWrite", 0}}},
      {"compat",
       {{"supportsReasoningEffort", true}, {"supportedReasoningEfforts", {"none", "low", "medium", "high"}}}},
  };
  Json second = {
      {"id", p.second_model_id},
      {"name", p.second_model_id},
      {"reasoning", true},
      {"input", {"text"}},
      {"contextWindow", 1000000},
      {"maxTokens", 65536},
      {"cost", {{"input", 0.14}, {"output", 0.28}, {"cacheRead", 0.0028}, {"cacheWrite", 0}}},
      {"compat", {{"supportsReasoningEffort", true}, {"supportedReasoningEfforts", {"none", "medium", "high"}}}},
  };
  // Json::array() is spelled out for the agent list because an empty brace pair would not give an
  // array.
  return Json{
      {"agents",
       {{"defaults", {{"heartbeat", {{"every", "0m"}}}, {"model", model_ref}, {"models", {{"velmora/*", Json::object()}}}}},
        {"list", Json::array()}}},
      {"discovery", {{"mdns", {{"mode", "off"}}}}},
      {"gateway",
       {{"auth", {{"mode", "token"}, {"token", p.token}}},
        {"mode", "local"},
        {"port", p.port},
        {"reload", {{"deferralTimeoutMs", 0}}}}},
      {"logging", {{"file", p.log_file.string()}}},
      {"models",
       {{"providers",
         {{"velmora",
           {{"api", "openai-completions"},
            {"apiKey", "sk-test"},
            {"baseUrl", p.model_base_url},
            {"models", Json::array({model, second})}}}}}}},
      {"session", {{"dmScope", "per-channel-peer"}, {"reset", {{"idleMinutes", 5256000}, {"mode", "idle"}}}}},
      {"update", {{"checkOnStart", false}}},
  };
}

// Same order as the provider's model list above, with the agents' default model first.
std::vector<std::string> test_gateway_model_ids(const TestGatewayConfigParams& p) {
  return {p.model_id, p.second_model_id};
}

// Twelve draws, each cut to its low 16 bits and padded to four hex digits, make 48 characters: a
// draw of 0x2a adds "002a".
std::string random_token() {
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 12; ++i) out += fmt::format("{:04x}", rd() & 0xFFFFu);
  return out;
}

}  // namespace vel::testing
