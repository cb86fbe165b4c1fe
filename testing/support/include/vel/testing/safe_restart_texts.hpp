#pragma once

// What the gateway's command line prints around a safe restart, and the openclaw.json that
// needs one, for the suites of the safe repair (the core's and the command's).

#include <nlohmann/json.hpp>

#include "vel/gateway/config/session_isolation.hpp"

namespace vel::testing {

// `openclaw gateway restart --help` of the installed gateway, and of one without the safe
// restart.
inline constexpr const char* kSafeHelp =
    "Usage: openclaw gateway restart [options]\n\nRestart the Gateway service\n\nOptions:\n"
    "  --json     Output JSON (default: false)\n"
    "  --safe     Wait for active work before restarting (gateway.reload.deferralTimeoutMs; 0 waits "
    "indefinitely)\n  -h, --help  Display help for command\n";
inline constexpr const char* kOldHelp =
    "Usage: openclaw gateway restart [options]\n\nOptions:\n  --json  Output JSON\n";

// What `restart --safe --json` prints on standard error when no gateway answers (exit 1).
inline constexpr const char* kNoGatewayOutput =
    "[openclaw] Could not start the CLI.\n"
    "[openclaw] Reason: gateway closed (1006 abnormal closure (no close frame)): no close reason\n"
    "Gateway target: ws://127.0.0.1:18789\nSource: local loopback\n"
    "Run `openclaw doctor` for diagnostics.\n[openclaw] Try: openclaw doctor\n";

// A local gateway's openclaw.json with a DingTalk channel and no session isolation yet.
inline nlohmann::json dingtalk_unisolated() {
  return nlohmann::json::parse(R"({"gateway":{"mode":"local","auth":{"mode":"token","token":"t0k3n"}},
                                   "channels":{"dingtalk":{"clientId":"c"}}})");
}

// `config` with the session isolation applied, as the program writes it.
inline nlohmann::json session_isolated(nlohmann::json config) {
  gateway::apply_session_isolation(config);
  return config;
}

}  // namespace vel::testing
