/*
 * Runs the gateway's CLI once with its folders pointed at the test's own, and leaves reading the
 * report as a separate step, so a caller still has exit status and raw output when nothing parses.
 */
#include "vel/testing/config_validation.hpp"

#include <chrono>

namespace vel::testing {

Result<CommandResult> run_config_validate(const TestPeer& peer, const ConfigCheckPaths& paths) {
  ChildSpec spec{
      .program = peer.openclaw,
      .args = {"config", "validate", "--json"},
      .env = {{"PATH", peer.node_bin_dir.string() + ":/usr/bin:/bin"},
              {"HOME", paths.home.string()},
              {"OPENCLAW_STATE_DIR", paths.state.string()},
              {"OPENCLAW_CONFIG_PATH", paths.config.string()},
              {"NO_COLOR", "1"},
              {"TZ", "UTC"}},
      .cwd = paths.home,
  };
  return run_command(std::move(spec), paths.scratch, std::chrono::seconds(120));
}

nlohmann::json config_validate_report(const CommandResult& r) {
  // A failed parse gives a discarded value instead of throwing, so check is_discarded() before
  // reading keys.
  return nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
}

}  // namespace vel::testing
