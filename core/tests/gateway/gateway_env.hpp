#pragma once

// A scratch home and state folder for the gateway-file tests: HOME and OPENCLAW_STATE_DIR
// point into a temp folder, the other overrides are unset.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "vel/testing/support.hpp"

namespace vel::gateway::testing {

class GatewayEnv {
 public:
  GatewayEnv()
      : home_("HOME", (tmp_.path() / "home").c_str()),
        state_("OPENCLAW_STATE_DIR", (tmp_.path() / "state").c_str()) {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(state());
  }

  std::filesystem::path home() const { return tmp_.path() / "home"; }
  std::filesystem::path state() const { return tmp_.path() / "state"; }
  std::filesystem::path config() const { return state() / "openclaw.json"; }
  const vel::testing::TempDir& tmp() const { return tmp_; }

  void write_config(const std::string& text) const { vel::testing::write_file(config(), text); }
  std::string config_text() const { return vel::testing::read_file(config()); }
  nlohmann::json config_json() const { return nlohmann::json::parse(config_text()); }

 private:
  vel::testing::TempDir tmp_;
  vel::testing::ScopedEnv home_;
  vel::testing::ScopedEnv state_;
  vel::testing::ScopedEnv config_path_{"OPENCLAW_CONFIG_PATH", nullptr};
  vel::testing::ScopedEnv openclaw_home_{"OPENCLAW_HOME", nullptr};
};

}  // namespace vel::gateway::testing
