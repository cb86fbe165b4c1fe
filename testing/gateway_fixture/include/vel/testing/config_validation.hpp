#pragma once

// The installed gateway's own check of one openclaw.json, `openclaw config validate --json`,
// run with scratch folders of the test's. No gateway is started.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::testing {

struct ConfigCheckPaths {
  std::filesystem::path home;     // HOME, and the folder the command runs in
  std::filesystem::path state;    // OPENCLAW_STATE_DIR
  std::filesystem::path config;   // OPENCLAW_CONFIG_PATH: the file checked
  std::filesystem::path scratch;  // holds the command's output while it runs
};

// What the command printed and how it ended; an error only when it could not be run.
Result<CommandResult> run_config_validate(const TestPeer& peer, const ConfigCheckPaths& paths);

// The command's report ({"valid": true, ...} or {"valid": false, "issues": [...]}); a
// discarded value when its standard output is not one JSON value.
nlohmann::json config_validate_report(const CommandResult& r);

}  // namespace vel::testing
